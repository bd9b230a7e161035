// Accessibility: what a screen reader learns about the views on screen, and what
// the app tells it.
//
// Every view can carry a label, hint, value, traits, frame and activation point,
// and the flags "is an element", "elements hidden" and "view is modal". The free
// functions below read and set them for any view. A view class that computes its
// answers (a cell that builds its spoken label from its labels) also derives from
// Accessible and overrides the getters; elements that are not views (a lane of
// the table drawn in one view) are AccessibilityElement objects that a container
// view hands out through Accessible::accessibilityElements().
//
// ScreenReader stands in for the platform's screen reader (VoiceOver). The
// desktop has none, so it is a model: a "running" flag (off by default, set by
// the user's settings or by tests), the element in focus, reading order, and
// speech of announcements on the run loop's clock. Everything the app posts
// (screen changed, layout changed, announcement, page scrolled) is recorded, so
// tests can see it whether the reader runs or not; only a running reader moves
// its focus and speaks.
//
// Announcements: while the reader runs, an announcement speaks for
// kSecondsPerCharacter per character plus kSpeechLeadTime, then the reader posts
// kAccessibilityAnnouncementDidFinishNotification with its text and
// successful = true. A new announcement that arrives while one is speaking cuts
// it off: the first one finishes with successful = false. With the reader off,
// nothing is spoken and nothing finishes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// Trait bits, numbered as the phone platform numbers them.
using AccessibilityTraits = uint64_t;
namespace AccessibilityTrait {
inline constexpr AccessibilityTraits None = 0;
inline constexpr AccessibilityTraits Button = 1ull << 0;
inline constexpr AccessibilityTraits Link = 1ull << 1;
inline constexpr AccessibilityTraits Image = 1ull << 2;
inline constexpr AccessibilityTraits Selected = 1ull << 3;
inline constexpr AccessibilityTraits PlaysSound = 1ull << 4;
inline constexpr AccessibilityTraits KeyboardKey = 1ull << 5;
inline constexpr AccessibilityTraits StaticText = 1ull << 6;
inline constexpr AccessibilityTraits SummaryElement = 1ull << 7;
inline constexpr AccessibilityTraits NotEnabled = 1ull << 8;
inline constexpr AccessibilityTraits UpdatesFrequently = 1ull << 9;
inline constexpr AccessibilityTraits SearchField = 1ull << 10;
inline constexpr AccessibilityTraits StartsMediaSession = 1ull << 11;
inline constexpr AccessibilityTraits Adjustable = 1ull << 12;
inline constexpr AccessibilityTraits AllowsDirectInteraction = 1ull << 13;
inline constexpr AccessibilityTraits CausesPageTurn = 1ull << 14;
inline constexpr AccessibilityTraits Header = 1ull << 16;
}  // namespace AccessibilityTrait

// Notification names on the default notification centre (their values are
// the platform's names).
inline constexpr const char* kAccessibilityVoiceOverStatusChangedNotification = "UIAccessibilityVoiceOverStatusChanged";
inline constexpr const char* kAccessibilityAnnouncementDidFinishNotification =
    "UIAccessibilityAnnouncementDidFinishNotification";
// User-info keys of the announcement-finished notification: the text (string)
// and whether it was spoken to its end (bool).
inline constexpr const char* kAccessibilityAnnouncementKeyStringValue = "UIAccessibilityAnnouncementKeyStringValue";
inline constexpr const char* kAccessibilityAnnouncementKeyWasSuccessful = "UIAccessibilityAnnouncementKeyWasSuccessful";

// What was set on a view or element; unset values fall back to defaults.
struct AccessibilityAttributes {
    std::optional<bool> isElement;
    std::optional<std::string> label;
    std::optional<std::string> hint;
    std::optional<std::string> value;
    std::optional<AccessibilityTraits> traits;
    std::optional<Rect> frame;            // screen coordinates
    std::optional<Point> activationPoint;  // screen coordinates
    bool elementsHidden = false;
    bool viewIsModal = false;
    std::string identifier;
};

class AccessibilityElement;

// The overridable side of accessibility. The default answers: what was set,
// else what the kind of view suggests (see the free functions below).
class Accessible {
public:
    virtual ~Accessible();

    virtual bool isAccessibilityElement() const;
    virtual std::string accessibilityLabel() const;
    virtual std::string accessibilityHint() const;
    virtual std::string accessibilityValue() const;
    virtual AccessibilityTraits accessibilityTraits() const;
    virtual Rect accessibilityFrame() const;
    virtual Point accessibilityActivationPoint() const;
    virtual bool accessibilityElementsHidden() const;
    virtual bool accessibilityViewIsModal() const;
    // A container's elements in reading order; empty: the reader looks at the
    // view's subviews instead.
    virtual std::vector<std::shared_ptr<AccessibilityElement>> accessibilityElements() const { return {}; }

    // Actions of the reader. activate: a double tap; true when handled (the
    // reader otherwise taps at the activation point). increment/decrement: the
    // swipes on an adjustable element. escape: the two-finger scrub.
    virtual bool accessibilityActivate() { return false; }
    virtual void accessibilityIncrement() {}
    virtual void accessibilityDecrement() {}
    virtual bool accessibilityPerformEscape() { return false; }

    AccessibilityAttributes& accessibilityAttributes() { return attributes_; }
    const AccessibilityAttributes& accessibilityAttributes() const { return attributes_; }

protected:
    // The view this object is, or null.
    const View* accessibleView() const;

    // What a kind of element answers where nothing was set explicitly: the
    // getters above return an explicitly set attribute first, always, and ask
    // these only otherwise. Subclasses override these, not the getters.
    virtual bool fallbackIsAccessibilityElement() const;
    virtual std::string fallbackAccessibilityLabel() const;
    virtual std::string fallbackAccessibilityValue() const { return ""; }
    virtual AccessibilityTraits fallbackAccessibilityTraits() const;

private:
    AccessibilityAttributes attributes_;
};

// An element that is not a view, inside a container view (the phone's
// UIAccessibilityElement). Its frame is in screen coordinates, or relative to
// its container (setAccessibilityFrameInContainerSpace) and then follows it.
class AccessibilityElement : public Accessible {
public:
    explicit AccessibilityElement(std::weak_ptr<View> container);
    ViewRef accessibilityContainer() const { return container_.lock(); }

    void setAccessibilityLabel(std::optional<std::string> label) { accessibilityAttributes().label = std::move(label); }
    void setAccessibilityHint(std::optional<std::string> hint) { accessibilityAttributes().hint = std::move(hint); }
    void setAccessibilityValue(std::optional<std::string> value) { accessibilityAttributes().value = std::move(value); }
    void setAccessibilityTraits(AccessibilityTraits traits) { accessibilityAttributes().traits = traits; }
    void setAccessibilityFrame(const Rect& frame) { accessibilityAttributes().frame = frame; }
    void setAccessibilityFrameInContainerSpace(const Rect& frame) { frameInContainer_ = frame; }
    void setIsAccessibilityElement(bool element) { accessibilityAttributes().isElement = element; }

    Rect accessibilityFrame() const override;

private:
    std::weak_ptr<View> container_;
    std::optional<Rect> frameInContainer_;

protected:
    bool fallbackIsAccessibilityElement() const override { return true; }
};

// --- Attributes of any view (the Accessible overrides when the view is one) ---
bool isAccessibilityElement(const View& view);
void setIsAccessibilityElement(View& view, bool element);
std::string accessibilityLabel(const View& view);
void setAccessibilityLabel(View& view, std::optional<std::string> label);
std::string accessibilityHint(const View& view);
void setAccessibilityHint(View& view, std::optional<std::string> hint);
std::string accessibilityValue(const View& view);
void setAccessibilityValue(View& view, std::optional<std::string> value);
AccessibilityTraits accessibilityTraits(const View& view);
void setAccessibilityTraits(View& view, AccessibilityTraits traits);
// Screen coordinates; by default the view's bounds on screen.
Rect accessibilityFrame(const View& view);
void setAccessibilityFrame(View& view, std::optional<Rect> frame);
// Screen coordinates; by default the middle of the frame.
Point accessibilityActivationPoint(const View& view);
void setAccessibilityActivationPoint(View& view, std::optional<Point> point);
bool accessibilityElementsHidden(const View& view);
void setAccessibilityElementsHidden(View& view, bool hidden);
// A modal view keeps the reader inside it: the views beside it are ignored.
bool accessibilityViewIsModal(const View& view);
void setAccessibilityViewIsModal(View& view, bool modal);
const std::string& accessibilityIdentifier(const View& view);
void setAccessibilityIdentifier(View& view, std::string identifier);

// What the kind of view suggests when nothing was set: labels and buttons are
// elements; a label speaks its text, a button its title; buttons have the
// Button trait, labels StaticText, image views Image; a disabled control adds
// NotEnabled, a selected one Selected.
bool defaultIsAccessibilityElement(const View& view);
std::string defaultAccessibilityLabel(const View& view);
AccessibilityTraits defaultAccessibilityTraits(const View& view);

// Something the reader can focus: a view, or an element that is not a view.
class AccessibilityItem {
public:
    AccessibilityItem(ViewRef view);  // NOLINT: converts like the phone's id
    template <class V, class = std::enable_if_t<std::is_base_of_v<View, V> && !std::is_same_v<View, V>>>
    AccessibilityItem(std::shared_ptr<V> view) : AccessibilityItem(ViewRef(std::move(view))) {}  // NOLINT
    AccessibilityItem(std::shared_ptr<AccessibilityElement> element);  // NOLINT

    const ViewRef& view() const { return view_; }
    const std::shared_ptr<AccessibilityElement>& element() const { return element_; }

    std::string label() const;
    std::string hint() const;
    std::string value() const;
    AccessibilityTraits traits() const;
    Rect frame() const;
    Point activationPoint() const;
    bool operator==(const AccessibilityItem& other) const {
        return view_ == other.view_ && element_ == other.element_;
    }

private:
    ViewRef view_;
    std::shared_ptr<AccessibilityElement> element_;
};

// --- Posting to the reader ---
enum class AccessibilityNotification { ScreenChanged, LayoutChanged, Announcement, PageScrolled };

// The phone's UIAccessibilityPostNotification. ScreenChanged and LayoutChanged
// take the element to move to (or none: the first element of the screen, or for
// LayoutChanged the current focus when it is still there); Announcement and
// PageScrolled take a text.
void postAccessibilityNotification(AccessibilityNotification notification,
                                   std::optional<AccessibilityItem> element = std::nullopt);
void postAccessibilityNotification(AccessibilityNotification notification, const std::string& text);

// One recorded post.
struct AccessibilityPost {
    AccessibilityNotification notification = AccessibilityNotification::ScreenChanged;
    bool hasElement = false;
    std::weak_ptr<View> view;
    std::weak_ptr<AccessibilityElement> element;
    std::string text;
    double time = 0;  // run loop clock
};

// The stand-in for the platform's screen reader; see the file comment.
class ScreenReader {
public:
    static constexpr double kSpeechLeadTime = 0.3;
    static constexpr double kSecondsPerCharacter = 0.06;

    // The phone's UIAccessibilityIsVoiceOverRunning. Changing it posts
    // kAccessibilityVoiceOverStatusChangedNotification; stopping ends speech
    // without a finished notification and clears the focus.
    static bool isRunning();
    static void setRunning(bool running);

    // Everything posted so far (oldest first), and forgetting it (tests).
    static const std::vector<AccessibilityPost>& posts();
    static void clearPosts();

    // The items the reader visits now, in reading order: the visible windows
    // from the highest level down, or only the front-most modal view; hidden
    // views, views with alpha below 0.01 and hidden element trees are skipped;
    // an element's subviews are not visited; order is top to bottom, then left
    // to right.
    static std::vector<AccessibilityItem> elements();

    // Focus (only while running).
    static std::optional<AccessibilityItem> focusedItem();
    static bool isFocused(const View& view);
    static bool moveFocusToNext();
    static bool moveFocusToPrevious();
    static void setFocus(std::optional<AccessibilityItem> item);
    // Double tap on the focused item: its activate action, else a tap at its
    // activation point. False without a focus.
    static bool activateFocusedItem();
    static void incrementFocusedItem();
    static void decrementFocusedItem();

    // Speech: the announcement being spoken, if any; finishing it now (tests).
    static std::optional<std::string> currentAnnouncement();
    static void finishCurrentAnnouncement(bool successful);

    // Back to the start: not running, nothing recorded, nothing spoken (tests).
    static void reset();

    ScreenReader() = delete;
};

// The phone's accessibilityElementIsFocused for a view.
bool accessibilityElementIsFocused(const View& view);

}  // namespace platform::ui
