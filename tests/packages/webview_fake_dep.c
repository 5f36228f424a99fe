/* The dependency of the webview stand-in that is built to go missing. */
int webview_fake_dep(void) { return 1; }
