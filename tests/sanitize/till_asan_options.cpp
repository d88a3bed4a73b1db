// The sanitized till's own defaults, so that it needs no ASAN_OPTIONS from whoever starts it:
// leaks are not its question (Qt's own at exit would end every quit with a report), and the
// clock-shifted till comes with libfaketime preloaded ahead of the sanitizer's runtime. A report
// ends the process with exit code 1, which the kill run counts as a till that ended by itself.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:verify_asan_link_order=0";
}
