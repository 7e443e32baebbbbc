#include "sequencerui.h"

#include "macros.h"

const QString SeqRunCaption = QStringLiteral("► &Run");
const QString SeqPauseCaption = QStringLiteral("○ &Pause");
const QString SeqStopCaption = QStringLiteral("■ S&top");

SequencerButtonState SequencerButtonsFor(qint32 state, bool linkReady)
{
    SequencerButtonState s;
    switch (state) {
    case 0:
        // Not read yet: every request is open until the unit reports.
        s.Frame = SeqFrame::Square;
        s.RunEnabled = s.PauseEnabled = s.StopEnabled = true;
        break;
    case 1:
        s.StopCaption = SeqStopCaption;
        s.Frame = SeqFrame::Stop;
        s.RunEnabled = true;
        s.PauseEnabled = false;
        s.StopEnabled = false;
        break;
    case 2:
        // Pause is the way to continue.
        s.PauseCaption = SeqPauseCaption;
        s.Frame = SeqFrame::Pause;
        s.RunEnabled = true;
        s.PauseEnabled = true;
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
    s.TriggerEnabled = linkReady;
    if (!linkReady)
        s.RunEnabled = s.PauseEnabled = s.StopEnabled = false;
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
    return QRect(target->left() - 2, run.top() - 2, target->width() + 4, run.height() + 4);
}

SequencerRequest SequencerClick(SeqControl control, qint32 sequencerState, bool connected, bool linkReady)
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
        r.Param = sequencerState == 2 ? 4 : 2;
        break;
    case SeqControl::Trigger:
        r.LinkCode = 111;
        r.Param = 1;
        break;
    }
    r.StatusText = LinkRefusalText(connected, linkReady);
    r.Send = r.StatusText.isEmpty();
    return r;
}

SequenceChoice ChooseSequence(bool runEnabled, bool connected, bool linkReady)
{
    SequenceChoice c;
    c.StatusText = LinkRefusalText(connected, linkReady);
    c.Select = runEnabled && c.StatusText.isEmpty();
    return c;
}

QStringList SequenceItems(const QString &sequenceList)
{
    QStringList items;
    for (const QString &line : sequenceList.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            items << name;
    }
    return items;
}

QString SequenceStepHint(qint32 step) { return QStringLiteral("Step: ") + QString::number(step); }
