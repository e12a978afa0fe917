// Widget tests need one QApplication for the whole run. The settings store and the standard folders
// point into a throw-away home so no test touches, or depends on, the user's own files.
#include <gtest/gtest.h>
#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Qt Multimedia's backends and Qt's font database keep one-time allocations of system libraries
// (GStreamer device monitors, the PulseAudio context, FFmpeg tables, fontconfig) until the process
// ends; they are not ours to free.
// Read by LeakSanitizer in sanitizer builds; an unused symbol elsewhere.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libgstpulseaudio.so\n"
           "leak:libgstvulkan-1.0.so\n"
           "leak:libpulse.so\n"
           "leak:libfontconfig.so\n"
           "leak:libavutil.so\n"
           "leak:libavformat.so\n"
           "leak:libavcodec.so\n";
}

// The system libraries have no frame pointers, so the fast unwinder stops at the first of their frames
// (in the C library, whose private symbols resolve only with its debug symbols installed) and the
// library suppressions above find nothing to match. The slow unwinder reads the unwind tables every
// library ships and reaches the frames of the library that made the allocation.
// Read by AddressSanitizer in sanitizer builds; ASAN_OPTIONS from the environment still override it.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik Studio Free"));
    QApplication::setOrganizationName(QStringLiteral("Tarvik Studio"));
    const int status = RUN_ALL_TESTS();
    // The system audio stack's own teardown at process exit can trip an assertion inside libpulse
    // after every test has passed; the leak check runs here and the process then ends without it.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    home.remove();
    std::fflush(nullptr);
    std::_Exit(status);
}
