// Linked into the widget test programs of TovinUI.

// Fontconfig keeps a cache for the life of the process that it never frees; Qt reaches it the
// first time a font is used.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
