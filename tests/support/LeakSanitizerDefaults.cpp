// Under LeakSanitizer only: Qt's font fallback (QFontEngineMultiFontConfig)
// drops the fontconfig patterns it matched for characters that no installed
// font has, such as the Chinese texts of these tests. Those blocks are
// fontconfig's, allocated inside fontconfig; nothing of ours is allocated
// there, so the rule cannot hide a leak of this code.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
