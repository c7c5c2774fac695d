#pragma once

// Makes the next thread start on the calling thread fail, as it does when
// the system has no thread left to give.
void FailNextThreadStart();
// True until a thread start has been refused since FailNextThreadStart.
bool ThreadStartRefusalPending();
