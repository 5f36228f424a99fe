/* A stand-in library for the loader's tests. Each build says which one it
 * is through stub_id (STUB_ID); built with STUB_INCOMPLETE it lacks
 * stub_second, so resolving stops there. */
#ifndef STUB_ID
#define STUB_ID 0
#endif

int stub_id(void) { return STUB_ID; }
int stub_first(void) { return 10 * STUB_ID + 1; }
#ifndef STUB_INCOMPLETE
int stub_second(void) { return 10 * STUB_ID + 2; }
#endif
int stub_third(void) { return 10 * STUB_ID + 3; }
