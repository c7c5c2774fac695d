#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the window on SIGTERM, SIGINT or SIGHUP as a quit from within does: a
// search or backup under way stops after the song in hand, the copy in the
// making removes its temporary file, and the program exits normally. The
// signal handler only writes a byte to a pipe; the quit itself happens in the
// event loop. One per process.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe or a handler could not be set up: signals then
    // end the program as they would without this.
    bool Watching() const { return m_pNotifier != nullptr; }

private:
    void OnSignal();

    QSocketNotifier* m_pNotifier = nullptr;
};
