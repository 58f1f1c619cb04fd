#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace Inkbay {

// One prompt an empty note shows: a headline, a line feed and a subline, from one of seven groups.
struct NoteSuggestion {
    int group = 0;
    QString text;
    friend bool operator==(const NoteSuggestion &, const NoteSuggestion &) = default;

    // The stored texts of each group, headline and subline joined by "|".
    static const QList<QStringList> &groups();
    // Every prompt in group order, "|" turned into a line feed: 48 in all.
    static const QList<NoteSuggestion> &all();
};

// Where the prompts get their chance from; tests seed it.
struct SuggestionRandom {
    // A fraction in 0 … 1, both ends included.
    std::function<double()> fraction;
    // An index in 0 … count − 1.
    std::function<int(int count)> index;
    static SuggestionRandom system();
    static SuggestionRandom seeded(quint64 seed);
};

// What the editor paints for a prompt: where each text goes and how opaque it is.
struct SuggestionDrawing {
    QRectF currentRect;
    double currentAlpha = 1;
    std::optional<QRectF> outgoingRect;
    double outgoingAlpha = 0;
};

// Geometry of the editor's text area, as the prompt needs it.
struct SuggestionFrame {
    double originX = 0, originY = 0;  // the text's top-left inset
    double linePadding = 0;
    std::optional<double> containerWidth;  // the text's width; the view's width when absent
    double width = 0, height = 0;          // the view's size
};

namespace SuggestionLayout {
constexpr double transitionSeconds = 0.4;
constexpr double drift = 5;
// The transition's progress, held to 0 … 1 (not-a-number gives 0).
double progress(double elapsedSeconds);
// The eased progress: smoothstep during a transition, 1 without one.
double eased(double progress, bool hasOutgoing);
SuggestionDrawing drawing(const SuggestionFrame &frame, double elapsedSeconds, bool hasOutgoing, double baseAlpha = 1);
}  // namespace SuggestionLayout

// The prompt of one empty editor and its timing: every 4 to 5 s another group's prompt, with a 0.4 s
// transition (none under Reduce Motion). A hidden window keeps the timer running without changing the
// prompt. Main thread only.
class NoteSuggestionCycler final : public QObject {
    Q_OBJECT

public:
    static constexpr int frameIntervalMs = 33;

    NoteSuggestionCycler(std::shared_ptr<Scheduler> scheduler, SuggestionRandom random, QObject *parent = nullptr);
    ~NoteSuggestionCycler() override;

    // Questions asked at each step: whether the window shows, whether Reduce Motion is on.
    void setWindowVisible(std::function<bool()> visible) { m_windowVisible = std::move(visible); }
    void setReduceMotion(std::function<bool()> reduceMotion) { m_reduceMotion = std::move(reduceMotion); }

    // Whether a prompt is due: the text is empty (a lone space or line feed is text), a placeholder
    // is set, the view is in a window and not retiring.
    static bool isDue(const QString &text, bool hasPlaceholder, bool inWindow, bool retiring);
    // The same, told only whether the text is empty.
    static bool isDueWhen(bool textIsEmpty, bool hasPlaceholder, bool inWindow, bool retiring);
    // Starts cycling when due and nothing is pending; stops everything otherwise. Idempotent.
    void update(bool due);
    // Changes the prompt now (what the timer does).
    void advance();

    const NoteSuggestion &suggestion() const { return m_suggestion; }
    const std::optional<NoteSuggestion> &outgoing() const { return m_outgoing; }
    bool isCycling() const { return m_timer.isPending(); }
    bool isAnimating() const { return m_frame.isPending(); }
    double elapsed() const;
    SuggestionDrawing drawing(const SuggestionFrame &frame, double baseAlpha = 1) const;

signals:
    void needsDisplay();

private:
    void fire();
    void tick();
    std::shared_ptr<Scheduler> m_scheduler;
    SuggestionRandom m_random;
    std::function<bool()> m_windowVisible = [] { return true; };
    std::function<bool()> m_reduceMotion = [] { return false; };
    NoteSuggestion m_suggestion;
    std::optional<NoteSuggestion> m_outgoing;
    bool m_due = false;
    double m_transitionStart = 0;
    ScheduledCall m_timer;
    ScheduledCall m_frame;
};

}  // namespace Inkbay
