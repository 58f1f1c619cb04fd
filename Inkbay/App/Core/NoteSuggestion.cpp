/*
 * Holds the prompts an empty note shows and rotates them with a short cross-fade. update() arms a
 * one-shot timer; when it fires, the prompt is swapped and a second chain of scheduled calls asks
 * for repaints until the transition ends. Positions and opacity are not stored but worked out from
 * the scheduler's uptime. The outgoing prompt is the switch: clearing it puts the current one at
 * rest.
 */
#include "Inkbay/App/Core/NoteSuggestion.h"

#include <QPointer>
#include <QRandomGenerator>
#include <cmath>
#include <random>

namespace Inkbay {

// A position in the outer list becomes the group number that advance() compares. Each text holds
// exactly one "|", since all() turns every one into a line feed.
const QList<QStringList> &NoteSuggestion::groups()
{
    static const QList<QStringList> texts = {
        {
            QStringLiteral("A thought, a link, a rough draft…|Give it a place to land."),
            QStringLiteral("Something you don’t want to forget?|Put it here before it disappears."),
            QStringLiteral("An idea without a home yet?|Start here. Organize it later."),
            QStringLiteral("Too many tabs in your head?|Put a few thoughts down."),
            QStringLiteral("Something to figure out later?|Leave yourself a starting point."),
            QStringLiteral("Half a thought is enough.|You can come back to the rest."),
        },
        {
            QStringLiteral("Reading something interesting?|Keep the useful bits here."),
            QStringLiteral("Found a quote worth keeping?|Add what it made you think."),
            QStringLiteral("Following a rabbit hole?|Keep the links and clues together."),
            QStringLiteral("Comparing a few sources?|Note where they agree—and where they don’t."),
            QStringLiteral("Learning something new?|Try explaining it in your own words."),
            QStringLiteral("Something doesn’t add up?|Write down the question."),
        },
        {
            QStringLiteral("Heading into a conversation?|Collect your questions here."),
            QStringLiteral("Just finished a meeting?|Capture the decisions and next steps."),
            QStringLiteral("Working through a decision?|Put the options side by side."),
            QStringLiteral("A task feels too big?|Write the next small step."),
            QStringLiteral("Switching to something else?|Leave a note for where to pick up."),
            QStringLiteral("Spotted something worth improving?|Capture the problem while it’s fresh."),
        },
        {
            QStringLiteral("Have a message to send?|Give it a rough draft here."),
            QStringLiteral("The wording isn’t quite right?|Try a few versions."),
            QStringLiteral("Working on a prompt?|Draft it here before you send it."),
            QStringLiteral("Know what you mean, but not how to say it?|Start with the messy version."),
            QStringLiteral("An opening line just came to you?|Catch it here."),
            QStringLiteral("Need to think something through?|Write it as if you’re explaining it to someone."),
        },
        {
            QStringLiteral("Reviewing something?|Drop a screenshot. Add your take."),
            QStringLiteral("Spotted an awkward interaction?|Capture what happened and what you expected."),
            QStringLiteral("Heard useful feedback?|Keep the exact words and your observations."),
            QStringLiteral("Have an idea for a feature?|Start with the problem it would solve."),
            QStringLiteral("Found a reference you like?|Save it with what caught your eye."),
            QStringLiteral("Comparing a few approaches?|Note what works in each."),
        },
        {
            QStringLiteral("Working through a bug?|Keep the clues here."),
            QStringLiteral("Found a useful command?|Save it with when to use it."),
            QStringLiteral("Trying a few solutions?|Track what you’ve already ruled out."),
            QStringLiteral("Reviewing code?|Collect questions as you go."),
            QStringLiteral("Something finally worked?|Note why, before you move on."),
            QStringLiteral("Planning a change?|Sketch the approach before the implementation."),
        },
        {
            QStringLiteral("Need focused writing?|Type / and choose Zen mode."),
            QStringLiteral("Collecting snippets?|Type / and choose Copy Mode."),
            QStringLiteral("Copying text and images from different places?|Copy Mode collects them in this note."),
            QStringLiteral("Need a reference while you work?|Pin this note to keep it on top."),
            QStringLiteral("Have a few things to get done?|Type / and choose Checkbox."),
            QStringLiteral("Putting thoughts in order?|Type / and choose List."),
            QStringLiteral("Starting a new section?|Type / and choose Heading."),
            QStringLiteral("Keeping a useful quote?|Type / and choose Quote."),
            QStringLiteral("Saving a code snippet?|Type / and choose Code block."),
            QStringLiteral("Need a break between ideas?|Type / and choose Divider."),
            QStringLiteral("A picture explains it better?|Drag an image into this note."),
            QStringLiteral("Want to see what you can add?|Type / to explore."),
        },
    };
    return texts;
}

const QList<NoteSuggestion> &NoteSuggestion::all()
{
    static const QList<NoteSuggestion> prompts = [] {
        QList<NoteSuggestion> list;
        for (int group = 0; group < groups().size(); ++group)
            for (QString text : groups().at(group))
                list.append({group, text.replace(QLatin1Char('|'), QLatin1Char('\n'))});
        return list;
    }();
    return prompts;
}

SuggestionRandom SuggestionRandom::system()
{
    // The bound is 2^53 + 1 and exclusive, so the draw runs from 0 to 2^53 and the quotient can
    // reach both 0 and 1. A double holds every integer up to 2^53 exactly.
    return {[] { return double(QRandomGenerator::global()->bounded(quint64(1) << 53 | 1)) / double(quint64(1) << 53); },
            [](int count) { return int(QRandomGenerator::global()->bounded(count)); }};
}

SuggestionRandom SuggestionRandom::seeded(quint64 seed)
{
    // Both functions, and every copy of them, share this one engine, so repeating a run takes the
    // same seed and the same order of fraction and index calls.
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return {[engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); },
            [engine](int count) { return std::uniform_int_distribution<int>(0, count - 1)(*engine); }};
}

namespace SuggestionLayout {
double progress(double elapsedSeconds)
{
    const double p = elapsedSeconds / transitionSeconds;
    // Written as a negated comparison because not-a-number fails every ordering test; p <= 0 would
    // let it through to std::min and out again.
    if (!(p > 0))
        return 0;
    return std::min(p, 1.0);
}

// Smoothstep starts and ends with zero slope: p = 0.25 gives 0.0625 × 2.5 = 0.15625. Without an
// outgoing prompt the time is ignored and the current one is drawn at full strength.
double eased(double p, bool hasOutgoing)
{
    return hasOutgoing ? p * p * (3 - 2 * p) : 1;
}

// The old prompt rises away as the new one rises into place. Halfway, at 0.2 s, e is 0.5: the
// outgoing text sits 2.5 above its resting place, the current one 2.5 below, each at half of
// baseAlpha.
SuggestionDrawing drawing(const SuggestionFrame &frame, double elapsedSeconds, bool hasOutgoing, double baseAlpha)
{
    const double e = eased(progress(elapsedSeconds), hasOutgoing);
    const double x = frame.originX + frame.linePadding;
    const double container = frame.containerWidth.value_or(frame.width);
    // The inset comes off the view's width on both sides, the padding off the smaller of the two
    // widths. A view of 300 with inset 10, padding 5 and no container gives min(280, 300) − 10 =
    // 270.
    const double width = std::max(std::min(frame.width - 2 * frame.originX, container) - 2 * frame.linePadding, 1.0);
    const double height = std::max(frame.height - frame.originY, 1.0);
    SuggestionDrawing result;
    if (hasOutgoing) {
        result.outgoingRect = QRectF(x, frame.originY - drift * e, width, height);
        result.outgoingAlpha = (1 - e) * baseAlpha;
    }
    result.currentRect = QRectF(x, frame.originY + drift * (1 - e), width, height);
    result.currentAlpha = e * baseAlpha;
    return result;
}
}  // namespace SuggestionLayout

NoteSuggestionCycler::NoteSuggestionCycler(std::shared_ptr<Scheduler> scheduler, SuggestionRandom random, QObject *parent)
    : QObject(parent), m_scheduler(std::move(scheduler)), m_random(std::move(random))
{
    m_suggestion = NoteSuggestion::all().at(m_random.index(int(NoteSuggestion::all().size())));
}

NoteSuggestionCycler::~NoteSuggestionCycler()
{
    m_timer.cancel();
    m_frame.cancel();
}

bool NoteSuggestionCycler::isDue(const QString &text, bool hasPlaceholder, bool inWindow, bool retiring)
{
    return isDueWhen(text.isEmpty(), hasPlaceholder, inWindow, retiring);
}

bool NoteSuggestionCycler::isDueWhen(bool textIsEmpty, bool hasPlaceholder, bool inWindow, bool retiring)
{
    return textIsEmpty && hasPlaceholder && inWindow && !retiring;
}

void NoteSuggestionCycler::update(bool due)
{
    m_due = due;
    if (due) {
        // A running timer is left alone, so repeated calls do not push the next change back.
        if (m_timer.isPending())
            return;
        // Fraction 0 gives 4000 ms, 0.5 gives 4500 and 1 gives 5000.
        const int interval = int(std::lround((4.0 + m_random.fraction()) * 1000.0));
        QPointer<NoteSuggestionCycler> self(this);
        m_timer = m_scheduler->after(interval, [self] {
            if (self)
                self->fire();
        });
        return;
    }
    // The current prompt stays, so cycling later resumes from it; a transition under way is cut
    // short. No repaint is requested on this path.
    m_timer.cancel();
    m_frame.cancel();
    m_outgoing.reset();
}

void NoteSuggestionCycler::fire()
{
    // Cleared first, since update(true) below returns early while m_timer is pending.
    m_timer = {};
    if (!m_due)
        return;
    // Only the change of prompt depends on visibility; the timer is armed again either way, with a
    // newly drawn interval.
    if (m_windowVisible())
        advance();
    update(true);
}

void NoteSuggestionCycler::advance()
{
    m_outgoing = m_suggestion;
    QList<NoteSuggestion> candidates;
    // Leaving out the whole current group means a prompt cannot follow itself. The pool is 42
    // prompts, or 36 after one from the group of 12, so index() never gets a count of 0.
    for (const NoteSuggestion &prompt : NoteSuggestion::all())
        if (prompt.group != m_suggestion.group)
            candidates.append(prompt);
    m_suggestion = candidates.at(m_random.index(int(candidates.size())));
    m_transitionStart = m_scheduler->uptime();
    // Ends the frame chain of a transition still running, so the tick() below starts the only one.
    m_frame.cancel();
    if (m_reduceMotion()) {
        m_outgoing.reset();
        emit needsDisplay();
        return;
    }
    tick();
}

void NoteSuggestionCycler::tick()
{
    // A prompt that is no longer due ends its transition at once, which also makes advance()
    // switch without one while cycling is off.
    const bool done = !m_due || elapsed() >= SuggestionLayout::transitionSeconds;
    if (done) {
        m_frame = {};
        m_outgoing.reset();
    } else {
        QPointer<NoteSuggestionCycler> self(this);
        m_frame = m_scheduler->after(frameIntervalMs, [self] {
            if (self)
                self->tick();
        });
    }
    // Sent after the state is settled and on the last step too, so the final repaint finds no
    // outgoing prompt and draws the current one at rest.
    emit needsDisplay();
}

double NoteSuggestionCycler::elapsed() const
{
    return m_scheduler->uptime() - m_transitionStart;
}

SuggestionDrawing NoteSuggestionCycler::drawing(const SuggestionFrame &frame, double baseAlpha) const
{
    return SuggestionLayout::drawing(frame, elapsed(), m_outgoing.has_value(), baseAlpha);
}

}  // namespace Inkbay
