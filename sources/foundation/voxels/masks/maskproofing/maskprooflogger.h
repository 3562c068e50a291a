#pragma once

// The CSV log of one mask proofreading session: when it began and ended,
// every merge of two masks and every deletion of one, and at the end the
// totals and the working time with the pauses left out. One logger serves
// the sessions of a project in turn, each in a file of its own in the
// user's documents folder. Main thread only.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

class ORV_API MaskProofLogger
{
public:
    enum SessionState
    {
        SESSION_RUNNING = 0,
        SESSION_PAUSED = 1,
        SESSION_NONE = 2,
    };
    // Calendar time in whole seconds.
    using Clock = std::function<std::time_t()>;

    MaskProofLogger();
    ~MaskProofLogger();
    MaskProofLogger(const MaskProofLogger&) = delete;
    MaskProofLogger& operator=(const MaskProofLogger&) = delete;

    // Opens name + ".csv" in the documents folder, which must not exist yet,
    // and writes the begin row. False when a session exists, the name is not
    // one safe file name, or the file exists or cannot be made.
    bool BeginSession(const std::string& name, uint16_t maskCount);
    // Writes the end row and the totals, closes the log. A paused session can
    // be ended.
    bool EndSession(uint16_t maskCount);
    bool PauseSession();
    bool UnpauseSession();
    // Logged in any state while the log is open.
    bool LogMerge(uint16_t firstId, uint16_t secondId);
    bool LogDelete(uint16_t id);

    // Working seconds of the current session; 0 without one.
    double GetSessionDuration() const;
    SessionState GetSessionState() const { return m_state; }
    int GetMergeCount() const { return m_mergeCount; }
    int GetDeletionCount() const { return m_deleteCount; }
    // Of the last ended session.
    int GetTotalAdditions() const { return m_totalAdditions; }
    // The open log's path; empty without one.
    std::string GetLogPath() const;

    // Replaces the clock (the system's calendar clock by default).
    void SetClock(Clock clock);

private:
    // One row: the UTC time, then text. False, with the reason logged, when
    // the row could not be written.
    bool WriteRow(const std::string& text);

    QX::FileHandle m_file;
    double m_accumulated = 0.0;
    std::time_t m_start = 0;
    SessionState m_state = SESSION_NONE;
    int m_startCount = 0;
    int m_mergeCount = 0;
    int m_deleteCount = 0;
    int m_totalAdditions = 0;
    Clock m_clock;
};
