// The fork tests start a thread in a child forked from a process with threads,
// which ThreadSanitizer refuses by default (die_after_fork). The client makes
// that safe: the child's thread shares no lock with the parent's.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NORV_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define NORV_TSAN 1
#endif

#if defined(NORV_TSAN)
extern "C" const char *__tsan_default_options()
{
    return "die_after_fork=0";
}
#endif
