// The guard that keeps the run-time library's checks of invalid arguments
// silent, so that such a call fails with its error result instead of
// ending the process. The program's start-up holds one until shutdown, and
// conversions that hand the library outside values hold one around the call.
//
// On Linux there is nothing to replace: the C library has no process-wide
// invalid-parameter handler, and its routines (and the engine's own printf
// and conversions) already answer bad arguments with an error result or
// errno. The guard keeps its interface so that callers stay as they are.
#pragma once

class CSilentParameterChecks {
public:
    explicit CSilentParameterChecks(bool install = true);
    ~CSilentParameterChecks();
    CSilentParameterChecks(const CSilentParameterChecks&) = delete;
    CSilentParameterChecks& operator=(const CSilentParameterChecks&) = delete;

    // Puts the previous handling back; a second call does nothing.
    void release();
    // Whether this guard has the checks silenced (installed, not released).
    bool isInstalled() const { return m_installed; }

private:
    bool m_installed = false;
};
