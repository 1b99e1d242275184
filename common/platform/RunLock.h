// One build at a time per program folder: an exclusive flock, held from
// Acquire to Release, on the file "kxp.lock" in the folder, then one on the
// folder itself wherever the run may open it (read it). Every run takes the
// two in that order. The file is made empty, mode 0644 whatever the umask,
// when it is missing, and kept afterwards; it is never written. Only a
// regular file is taken for it: a link at its name is never followed, a
// FIFO never waited on, and whatever else stands there is left alone and
// fails the lock. The kernel drops the locks when the process dies, however
// it dies, so a run that was killed never blocks the next one.
//
// The folder's lock keeps a second run out even when the lock file is
// removed or replaced while a run holds it: a folder cannot be removed
// while it holds the program. A run that may not read the folder has only
// the file, which then keeps nobody out: StillNamed tells whether that may
// have happened.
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

    // Takes the lock of the folder's lock file, made when it is missing,
    // then the folder's own where the folder may be opened. When another
    // process holds one, waits until it is free, having called onWait: once
    // at most, however many locks the run waits for. A lock file removed or
    // replaced meanwhile is let go, and the file now at the name taken
    // instead. False when the lock cannot be taken; nothing is held then,
    // and FailureText says why.
    bool Acquire(const std::wstring& folder, const std::function<void()>& onWait);
    bool Held() const { return m_File >= 0; }
    // Whether the folder's own lock is held too.
    bool HoldsFolder() const { return m_Folder >= 0; }
    // Whether the lock file's name still leads to the file held: false once
    // it was removed or replaced, when a run that has only the file may have
    // come in beside this one; false too when nothing is held.
    bool StillNamed() const;
    // Why the last Acquire failed, ending in a line break: the system's
    // reason where the file cannot be made or opened (the folder is not
    // there, or may not be written and has no lock file yet), and, where
    // something that is not a regular file stands at its name, what it is
    // ("a FIFO, not a regular file"; a folder gives the system's "Is a
    // directory").
    const std::wstring& FailureText() const { return m_Failure; }
    // Lets the next run in; nothing when none is held.
    void Release();

private:
    bool Fail(const std::wstring& reason);

    int m_File = -1;    // the lock file, open
    int m_Folder = -1;  // the folder, open; -1 where it may not be read
    std::string m_Path;  // of the lock file
    std::wstring m_Failure;
};

}  // namespace platform
