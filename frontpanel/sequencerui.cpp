/*
 * Turns the sequencer state the unit reports (0 to 3) into button changes and a frame position,
 * and turns a click or a sequence choice into a link request. A request is sent only when
 * LinkRefusalText gives no refusal text. A caller applies the result of SequencerButtonsFor, then
 * places the frame with SequencerFrameRect for its Frame.
 */
#include "sequencerui.h"

#include "macros.h"

const QString SeqRunCaption = QStringLiteral("► &Run");
const QString SeqPauseCaption = QStringLiteral("○ &Pause");
const QString SeqStopCaption = QStringLiteral("■ S&top");

SequencerButtonState SequencerButtonsFor(qint32 state)
{
    // When default-built, every optional and caption is empty and Frame is Unchanged, so a state
    // outside 0 to 3 changes nothing.
    SequencerButtonState s;
    switch (state) {
    case 0:
        // Not read yet: only the frame shrinks; the buttons stay as they are.
        s.Frame = SeqFrame::Square;
        break;
    case 1:
        s.StopCaption = SeqStopCaption;
        s.Frame = SeqFrame::Stop;
        s.RunEnabled = true;
        s.PauseEnabled = false;
        s.StopEnabled = false;
        break;
    case 2:
        // Pause keeps its state: it is the way to continue.
        s.PauseCaption = SeqPauseCaption;
        s.Frame = SeqFrame::Pause;
        s.RunEnabled = true;
        s.StopEnabled = true;
        break;
    case 3:
        s.RunCaption = SeqRunCaption;
        s.Frame = SeqFrame::Run;
        s.RunEnabled = false;
        s.PauseEnabled = true;
        s.StopEnabled = true;
        break;
    default:
        break;
    }
    return s;
}

std::optional<QRect> SequencerFrameRect(SeqFrame frame, const QRect &run, const QRect &pause, const QRect &stop)
{
    const QRect *target = nullptr;
    switch (frame) {
    case SeqFrame::Unchanged:
        return std::nullopt;
    case SeqFrame::Square:
        return QRect(stop.left() + 2, run.top() + 2, 4, 4);
    case SeqFrame::Run:
        target = &run;
        break;
    case SeqFrame::Pause:
        target = &pause;
        break;
    case SeqFrame::Stop:
        target = &stop;
        break;
    }
    // The frame takes the target's width plus 2 pixels on each side, but always the Run button's
    // top and height: target left 100, width 60, with run top 10, height 25, gives (98, 8, 64,
    // 29).
    return QRect(target->left() - 2, run.top() - 2, target->width() + 4, run.height() + 4);
}

SequencerRequest SequencerClick(SeqControl control, qint32 sequencerState, bool connected, bool identified)
{
    SequencerRequest r;
    switch (control) {
    case SeqControl::Run:
        r.OutputOff = true;
        r.LinkCode = 108;
        r.Param = 3;
        break;
    case SeqControl::Stop:
        r.OutputOff = true;
        r.LinkCode = 108;
        r.Param = 1;
        break;
    case SeqControl::Pause:
        r.LinkCode = 108;
        // While paused (state 2) the same button sends 4 instead of 2.
        r.Param = sequencerState == 2 ? 4 : 2;
        break;
    case SeqControl::Trigger:
        r.LinkCode = 111;
        r.Param = 1;
        break;
    }
    r.StatusText = LinkRefusalText(connected, identified);
    // The request is filled in even when it is refused, so OutputOff still applies to Run and
    // Stop.
    r.Send = r.StatusText.isEmpty();
    return r;
}

SequenceChoice ChooseSequence(bool runEnabled, bool connected, bool identified)
{
    SequenceChoice c;
    c.StatusText = LinkRefusalText(connected, identified);
    // With runEnabled false and the link fine, Select is false and StatusText is empty.
    c.Select = runEnabled && c.StatusText.isEmpty();
    return c;
}

QStringList SequenceItems(const QString &sequenceList)
{
    QStringList items;
    // Trimming drops the carriage return of CRLF lines, and blank lines are skipped: "A\r\n\r\n B
    // " gives A and B.
    for (const QString &line : sequenceList.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            items << name;
    }
    return items;
}

QString SequenceStepHint(qint32 step) { return QStringLiteral("Step: ") + QString::number(step); }
