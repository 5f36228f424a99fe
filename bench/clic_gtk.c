/* The GTK3 peer of bench/interface_latency.sh's click-to-screen figure:
 * the program's window written in C against Debian's GTK 3, with the same
 * layout (a 400 × 120 window with a 12-pixel margin, a button at its
 * natural size, centred across, 8 pixels from a label taking the rest) and the same handler (the button's click writes
 * "clic N" into the label). Once shown it prints the button's and the
 * label's rectangles in the window's coordinates, as the program does:
 *
 *   zones BX BY BW BH LX LY LW LH */
#include <gtk/gtk.h>
#include <stdio.h>

static GtkWidget *window, *button, *label;
static int count;

static void clicked(GtkButton* b, gpointer data) {
  (void)b;
  (void)data;
  char text[32];
  snprintf(text, sizeof text, "clic %d", ++count);
  gtk_label_set_text(GTK_LABEL(label), text);
}

static void printRect(GtkWidget* w) {
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(w, window, 0, 0, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  printf(" %d %d %d %d", x, y, a.width, a.height);
}

static gboolean printZones(gpointer data) {
  (void)data;
  printf("zones");
  printRect(button);
  printRect(label);
  printf("\n");
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

/* Mapped, the window is laid out; its rectangles are read once the frame
 * in progress is done. */
static gboolean mapped(GtkWidget* w, GdkEvent* ev, gpointer data) {
  (void)w;
  (void)ev;
  (void)data;
  g_idle_add(printZones, NULL);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "clic gtk");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 120);
  gtk_container_set_border_width(GTK_CONTAINER(window), 12);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  button = gtk_button_new_with_label("Cliquer");
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  label = gtk_label_new("clic 0");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(button, "clicked", G_CALLBACK(clicked), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
