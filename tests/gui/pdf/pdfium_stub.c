/* A stand-in for libpdfium.so from a reduced build: it offers the first
   two functions of the binding's table and nothing else, and records
   whether the library was initialised. */
int stub_initialised = 0;

void FPDF_InitLibrary(void) { stub_initialised = 1; }

void* FPDF_LoadMemDocument(const void* data, int size, const char* password) {
  (void)data;
  (void)size;
  (void)password;
  return 0;
}
