/*
 * Stands in for pthread_create, refusing one call on a thread that armed its flag and passing
 * other calls to the next definition.
 */
#include "ThreadStartRefusal.h"

#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace {

thread_local bool t_failNextThreadStart = false;

} // namespace

void FailNextThreadStart()
{
    t_failNextThreadStart = true;
}

bool ThreadStartRefusalPending()
{
    return t_failNextThreadStart;
}

// std::thread starts its threads through here, so a test can refuse one.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks past this definition; calling pthread_create by name here would recurse.
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (t_failNextThreadStart) {
        // Disarmed on use, so the following start goes through.
        t_failNextThreadStart = false;
        return EAGAIN;
    }
    return next(thread, attr, start, arg);
}
