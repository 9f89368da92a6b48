// The browser engine behind the library's web views is built without the sanitizers; its sized
// deletes (a base pointer of a smaller type) trip AddressSanitizer's type-mismatch check when a
// page goes. That check alone is off for the demo; ASAN_OPTIONS set by the caller still win.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
