// The controls of the sequencer stored in the power supply: which buttons
// are offered in each state the unit reports, the lime frame that marks the
// state, and what each control asks of the link. Plain functions.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// SequencerState: 0 not yet read, 1 stopped, 2 paused, 3 running.
enum class SeqFrame {
    Unchanged,   // a state the table does not know: nothing moves
    Square,      // not yet read: a 4 x 4 square beside the Stop button
    Run,
    Pause,
    Stop,
};

// Captions the buttons return to.
extern const QString SeqRunCaption;     // "► &Run"
extern const QString SeqPauseCaption;   // "○ &Pause"
extern const QString SeqStopCaption;    // "■ S&top"

// What SequencerButtons applies. An empty caption or an empty optional leaves
// the control as it is.
struct SequencerButtonState {
    std::optional<bool> RunEnabled, PauseEnabled, StopEnabled;
    QString RunCaption, PauseCaption, StopCaption;
    SeqFrame Frame = SeqFrame::Unchanged;
};

// The buttons for the state the unit reported. Whether the link takes the
// request is decided when a button is clicked (SequencerClick).
SequencerButtonState SequencerButtonsFor(qint32 state);

// Where seqbpan goes: around the framed button (top and height from seqrunb),
// or the small square; nothing for SeqFrame::Unchanged.
std::optional<QRect> SequencerFrameRect(SeqFrame frame, const QRect &run, const QRect &pause, const QRect &stop);

enum class SeqControl { Run, Pause, Stop, Trigger };

// What a click on a sequencer button does.
struct SequencerRequest {
    // Run and Stop: the output toggle goes off first (its click handler runs
    // when it was on) and OutputRequested := false, even when nothing is sent.
    bool OutputOff = false;
    bool Send = false;         // SendMessage(CommHandle, LinkCommand, LinkCode, Param)
    int LinkCode = 0;          // 108 sequencer action, 111 trigger
    qint32 Param = 0;          // 108: 1 stop, 2 pause, 3 run, 4 continue; 111: 1
    QString StatusText;        // for the status bar when nothing is sent
};
SequencerRequest SequencerClick(SeqControl control, qint32 sequencerState, bool connected, bool identified);

// A sequence chosen in SeqCB.
struct SequenceChoice {
    // SelectedSequence := the text of SeqCB, then SendMessage(CommHandle, LinkCommand, 107, 1).
    bool Select = false;
    // Otherwise the choice is undone: items := SequenceList, text := SelectedSequence.
    QString StatusText;
};
// runEnabled: seqrunb is enabled (the unit's sequence is not running).
SequenceChoice ChooseSequence(bool runEnabled, bool connected, bool identified);

// The items of SeqCB: one name per line of SequenceList.
QStringList SequenceItems(const QString &sequenceList);

// The hint of seqrunb for a step report (FrontpCommand 111).
QString SequenceStepHint(qint32 step);
