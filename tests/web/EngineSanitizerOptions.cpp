// The browser engine is built without the sanitizers; sized deletes inside it (a base pointer of
// a smaller type) trip AddressSanitizer's type-mismatch check at every page tear-down. That
// check alone is off for this executable; every other check stays on, and ASAN_OPTIONS set by
// the caller still wins.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
