// Small helpers the windows share.
#pragma once

#include <QString>

// Makes a text one valid file name in place: the engine's target naming
// (MakeValidTargetName: "$" for every refused character and unpaired
// surrogate, cut at 255 characters and at 255 UTF-8 bytes); an empty name
// becomes "$$$" when emptyAsDollars is set. Non-zero when the name was
// changed (1 for an empty name).
int makeValidFileName(QString& name, bool keepTrailingDotsAndSpaces, bool emptyAsDollars);

// Keeps a handler from running inside itself: the first guard on a flag
// sets it and clears it when released; a guard on a set flag does nothing.
class CRecursionGuard {
public:
    explicit CRecursionGuard(bool& flag) : m_flag(flag), m_acquired(!flag) { m_flag = true; }
    ~CRecursionGuard() { release(); }
    CRecursionGuard(const CRecursionGuard&) = delete;
    CRecursionGuard& operator=(const CRecursionGuard&) = delete;

    bool acquired() const { return m_acquired; }
    void release()
    {
        if (m_acquired) m_flag = false;
        m_acquired = false;
    }

private:
    bool& m_flag;
    bool m_acquired;
};

inline bool isValidDriveIndex(int index) { return index != -1; }
