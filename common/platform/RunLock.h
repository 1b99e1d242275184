// One build at a time per program folder: an exclusive flock, held from
// Acquire to Release, on the file "kxp.lock" in the folder. The file is made
// empty when it is missing and kept afterwards, and it is never written. Only
// a regular file is taken for it: a link at its name is never followed, a
// FIFO never waited on, and whatever else stands there is left alone and
// fails the lock. The kernel drops the lock when the process dies, however it
// dies, so a run that was killed never blocks the next one.
#pragma once

#include <functional>
#include <string>

namespace platform {

class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    // The lock file of the folder; never a run's output.
    static std::wstring LockFilePath(const std::wstring& folder);

    // Takes the lock of the folder's lock file, made when it is missing.
    // When another process holds it, calls onWait once and waits until it
    // is free. False, with errno, when it cannot be taken; nothing is held
    // then. The system's reason where the file cannot be made or opened
    // (the folder is not there, or may not be written and has no lock file
    // yet); where something that is not a regular file stands at its name,
    // which is left alone, EISDIR for a folder and EEXIST for anything else.
    bool Acquire(const std::wstring& folder, const std::function<void()>& onWait);
    bool Held() const { return m_Descriptor >= 0; }
    // Lets the next run in; nothing when none is held.
    void Release();

private:
    int m_Descriptor = -1;  // of the lock file
};

}  // namespace platform
