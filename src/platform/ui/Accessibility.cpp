// Attributes of views that are not Accessible live beside them (keyed by
// identity, checked through a weak reference), as motion effects do; views of
// the kit's own controls and of the app that compute their answers derive from
// Accessible and keep them inside.
#include "platform/ui/Accessibility.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// An address can be reused once its view is gone. The weak reference tells the view an entry was
// made for from a later one at the same place, without keeping the view alive.
struct Entry {
    std::weak_ptr<const View> view;
    AccessibilityAttributes attributes;
};

// The map is not destroyed, so views torn down while the program exits can still be looked up.
// Nothing locks it, and even a read through storedAttributes may erase from it, so calls have to
// stay on one thread.
std::map<const View*, Entry>& table() {
    static auto* entries = new std::map<const View*, Entry>();
    return *entries;
}

// Runs when mutableAttributes adds an entry, so entries of dead views may stay until then.
// Continuing from the iterator that erase returns keeps the walk valid.
void prune() {
    auto& entries = table();
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.view.expired() ? entries.erase(it) : std::next(it);
}

// Null means that nothing was set for the view. The pointer leads into the Accessible or the table
// entry, so it must not be kept beyond their life.
const AccessibilityAttributes* storedAttributes(const View& view) {
    if (auto* accessible = dynamic_cast<const Accessible*>(&view)) return &accessible->accessibilityAttributes();
    auto& entries = table();
    auto it = entries.find(&view);
    if (it == entries.end()) return nullptr;
    // A matching address is not enough: the entry of a dead view would lend its label and traits
    // to a newcomer. It is erased, and the new view starts with the defaults.
    if (it->second.view.lock().get() != &view) {
        entries.erase(it);
        return nullptr;
    }
    return &it->second.attributes;
}

AccessibilityAttributes& mutableAttributes(View& view) {
    if (auto* accessible = dynamic_cast<Accessible*>(&view)) return accessible->accessibilityAttributes();
    if (auto* found = storedAttributes(view)) return const_cast<AccessibilityAttributes&>(*found);
    prune();
    Entry fresh;
    // The view must already be owned by a shared_ptr. Otherwise weak_from_this is empty, the check
    // in storedAttributes fails and the attributes are dropped at the next read.
    fresh.view = view.weak_from_this();
    return (table()[&view] = std::move(fresh)).attributes;
}

const Accessible* asAccessible(const View& view) { return dynamic_cast<const Accessible*>(&view); }

// The stored value of a field, or none.
template <class T>
std::optional<T> stored(const View& view, std::optional<T> AccessibilityAttributes::*field) {
    // The member pointer lets one body serve the fields held as optionals. A missing entry and an
    // unset field give the same empty result, and the caller then turns to its default.
    const AccessibilityAttributes* a = storedAttributes(view);
    return a ? a->*field : std::nullopt;
}

// Converted with no target view, as AccessibilityElement does for its own frame, so that views and
// elements can be sorted together by position.
Rect defaultFrame(const View& view) { return view.convertRect(view.bounds(), nullptr); }

}  // namespace

// --- Defaults by kind ---

bool defaultIsAccessibilityElement(const View& view) {
    // A view of neither kind is not read itself unless isElement is set; collect searches its
    // subviews instead.
    if (dynamic_cast<const Label*>(&view)) return true;
    if (dynamic_cast<const Control*>(&view)) return true;
    return false;
}

std::string defaultAccessibilityLabel(const View& view) {
    if (auto* label = dynamic_cast<const Label*>(&view)) return label->text();
    if (auto* button = dynamic_cast<const Button*>(&view)) return button->currentTitle().value_or("");
    return "";
}

// The tests are not exclusive and their flags add up: a Button that is also a disabled, selected
// Control reports Button, NotEnabled and Selected. The state is read at the time of the call, so
// the result follows the control.
AccessibilityTraits defaultAccessibilityTraits(const View& view) {
    AccessibilityTraits traits = AccessibilityTrait::None;
    if (dynamic_cast<const Button*>(&view)) traits |= AccessibilityTrait::Button;
    if (dynamic_cast<const Label*>(&view)) traits |= AccessibilityTrait::StaticText;
    if (dynamic_cast<const ImageView*>(&view)) traits |= AccessibilityTrait::Image;
    if (auto* control = dynamic_cast<const Control*>(&view)) {
        if (!control->isEnabled()) traits |= AccessibilityTrait::NotEnabled;
        if (control->isSelected()) traits |= AccessibilityTrait::Selected;
    }
    return traits;
}

// --- Accessible ---

Accessible::~Accessible() = default;

// A cast sideways from Accessible to View, null for an object that is no View. The fallbacks below
// check for that.
const View* Accessible::accessibleView() const { return dynamic_cast<const View*>(this); }

// An explicit value wins, false included, because the test is whether the optional holds
// something. The label, value and traits follow the same pattern.
bool Accessible::isAccessibilityElement() const {
    return attributes_.isElement ? *attributes_.isElement : fallbackIsAccessibilityElement();
}

std::string Accessible::accessibilityLabel() const {
    return attributes_.label ? *attributes_.label : fallbackAccessibilityLabel();
}

std::string Accessible::accessibilityHint() const { return attributes_.hint.value_or(""); }

std::string Accessible::accessibilityValue() const {
    return attributes_.value ? *attributes_.value : fallbackAccessibilityValue();
}

AccessibilityTraits Accessible::accessibilityTraits() const {
    return attributes_.traits ? *attributes_.traits : fallbackAccessibilityTraits();
}

bool Accessible::fallbackIsAccessibilityElement() const {
    const View* view = accessibleView();
    return view && defaultIsAccessibilityElement(*view);
}

std::string Accessible::fallbackAccessibilityLabel() const {
    const View* view = accessibleView();
    return view ? defaultAccessibilityLabel(*view) : "";
}

AccessibilityTraits Accessible::fallbackAccessibilityTraits() const {
    const View* view = accessibleView();
    return view ? defaultAccessibilityTraits(*view) : AccessibilityTrait::None;
}

// The default is computed at the time of the call and so follows the view, while a frame that was
// set stays fixed until it is changed.
Rect Accessible::accessibilityFrame() const {
    if (attributes_.frame) return *attributes_.frame;
    const View* view = accessibleView();
    return view ? defaultFrame(*view) : Rect();
}

// Goes through accessibilityFrame, so an explicit frame moves the activation point too: one from
// (10, 20) to (50, 40) gives (30, 30).
Point Accessible::accessibilityActivationPoint() const {
    if (attributes_.activationPoint) return *attributes_.activationPoint;
    return accessibilityFrame().center();
}

bool Accessible::accessibilityElementsHidden() const { return attributes_.elementsHidden; }
bool Accessible::accessibilityViewIsModal() const { return attributes_.viewIsModal; }

// The weak reference means that a container can own its elements without an ownership cycle.
AccessibilityElement::AccessibilityElement(std::weak_ptr<View> container) : container_(std::move(container)) {}

// The rectangle is converted at the time of the call, so the element follows its container when
// that moves. It takes precedence over the frame in the attributes, which serves when no rectangle
// is set or the container is gone.
Rect AccessibilityElement::accessibilityFrame() const {
    if (frameInContainer_) {
        if (auto container = container_.lock()) return container->convertRect(*frameInContainer_, nullptr);
    }
    return accessibilityAttributes().frame.value_or(Rect());
}

// --- Free functions on views ---

bool isAccessibilityElement(const View& view) {
    if (auto* a = asAccessible(view)) return a->isAccessibilityElement();
    if (auto value = stored(view, &AccessibilityAttributes::isElement)) return *value;
    return defaultIsAccessibilityElement(view);
}
// Takes a plain bool, so after this call the default for the kind no longer applies to the view.
void setIsAccessibilityElement(View& view, bool element) { mutableAttributes(view).isElement = element; }

std::string accessibilityLabel(const View& view) {
    if (auto* a = asAccessible(view)) return a->accessibilityLabel();
    if (auto value = stored(view, &AccessibilityAttributes::label)) return *value;
    return defaultAccessibilityLabel(view);
}
// std::nullopt clears the label and brings the default back, whereas an empty string counts as set
// and hides it.
void setAccessibilityLabel(View& view, std::optional<std::string> label) {
    mutableAttributes(view).label = std::move(label);
}

std::string accessibilityHint(const View& view) {
    if (auto* a = asAccessible(view)) return a->accessibilityHint();
    return stored(view, &AccessibilityAttributes::hint).value_or("");
}
void setAccessibilityHint(View& view, std::optional<std::string> hint) { mutableAttributes(view).hint = std::move(hint); }

std::string accessibilityValue(const View& view) {
    if (auto* a = asAccessible(view)) return a->accessibilityValue();
    return stored(view, &AccessibilityAttributes::value).value_or("");
}
void setAccessibilityValue(View& view, std::optional<std::string> value) {
    mutableAttributes(view).value = std::move(value);
}

AccessibilityTraits accessibilityTraits(const View& view) {
    if (auto* a = asAccessible(view)) return a->accessibilityTraits();
    if (auto value = stored(view, &AccessibilityAttributes::traits)) return *value;
    return defaultAccessibilityTraits(view);
}
// Replaces the default traits instead of adding to them, so a caller who wants to keep Button or
// NotEnabled has to include them.
void setAccessibilityTraits(View& view, AccessibilityTraits traits) { mutableAttributes(view).traits = traits; }

Rect accessibilityFrame(const View& view) {
    if (auto* a = asAccessible(view)) return a->accessibilityFrame();
    if (auto value = stored(view, &AccessibilityAttributes::frame)) return *value;
    return defaultFrame(view);
}
void setAccessibilityFrame(View& view, std::optional<Rect> frame) { mutableAttributes(view).frame = frame; }

Point accessibilityActivationPoint(const View& view) {
    if (auto* a = asAccessible(view)) return a->accessibilityActivationPoint();
    if (auto value = stored(view, &AccessibilityAttributes::activationPoint)) return *value;
    return accessibilityFrame(view).center();
}
void setAccessibilityActivationPoint(View& view, std::optional<Point> point) {
    mutableAttributes(view).activationPoint = point;
}

// This flag is a plain bool, which stored() cannot read as it works on optionals. Without an entry
// the answer is false.
bool accessibilityElementsHidden(const View& view) {
    if (auto* a = asAccessible(view)) return a->accessibilityElementsHidden();
    const AccessibilityAttributes* attributes = storedAttributes(view);
    return attributes && attributes->elementsHidden;
}
void setAccessibilityElementsHidden(View& view, bool hidden) { mutableAttributes(view).elementsHidden = hidden; }

bool accessibilityViewIsModal(const View& view) {
    if (auto* a = asAccessible(view)) return a->accessibilityViewIsModal();
    const AccessibilityAttributes* attributes = storedAttributes(view);
    return attributes && attributes->viewIsModal;
}
void setAccessibilityViewIsModal(View& view, bool modal) { mutableAttributes(view).viewIsModal = modal; }

// Returning a reference calls for a string that outlives the call, hence the shared empty one. An
// Accessible needs no branch of its own, as storedAttributes already looks inside it.
const std::string& accessibilityIdentifier(const View& view) {
    static const auto* empty = new std::string();
    const AccessibilityAttributes* attributes = storedAttributes(view);
    return attributes ? attributes->identifier : *empty;
}
void setAccessibilityIdentifier(View& view, std::string identifier) {
    mutableAttributes(view).identifier = std::move(identifier);
}

// --- AccessibilityItem ---

AccessibilityItem::AccessibilityItem(ViewRef view) : view_(std::move(view)) {}
// An item wraps either a view or an element, and the accessors below ask the element first. It
// keeps its target alive while it exists, unlike the reader's focus.
AccessibilityItem::AccessibilityItem(std::shared_ptr<AccessibilityElement> element) : element_(std::move(element)) {}

std::string AccessibilityItem::label() const {
    if (element_) return element_->accessibilityLabel();
    return view_ ? accessibilityLabel(*view_) : "";
}
std::string AccessibilityItem::hint() const {
    if (element_) return element_->accessibilityHint();
    return view_ ? accessibilityHint(*view_) : "";
}
std::string AccessibilityItem::value() const {
    if (element_) return element_->accessibilityValue();
    return view_ ? accessibilityValue(*view_) : "";
}
AccessibilityTraits AccessibilityItem::traits() const {
    if (element_) return element_->accessibilityTraits();
    return view_ ? accessibilityTraits(*view_) : AccessibilityTrait::None;
}
Rect AccessibilityItem::frame() const {
    if (element_) return element_->accessibilityFrame();
    return view_ ? accessibilityFrame(*view_) : Rect();
}
Point AccessibilityItem::activationPoint() const {
    if (element_) return element_->accessibilityActivationPoint();
    return view_ ? accessibilityActivationPoint(*view_) : Point();
}

// --- The reader ---

namespace {

// posts grows whether or not the reader is running, until clearPosts or reset empties it. hasFocus
// is separate because setRunning ends the focus with it while the weak references may still lead
// somewhere.
struct ReaderState {
    bool running = false;
    std::vector<AccessibilityPost> posts;
    // Focus, held weakly so that the reader keeps nothing alive.
    bool hasFocus = false;
    std::weak_ptr<View> focusView;
    std::weak_ptr<AccessibilityElement> focusElement;
    // Speech.
    std::optional<std::string> speaking;
    TimerRef speechTimer;
    uint64_t generation = 0;  // drops posts queued before a reset
};

ReaderState& reader() {
    static auto* state = new ReaderState();
    return *state;
}

// The cut-off treats a nearly transparent view as hidden: alpha 0.005 is skipped, 0.02 is read.
bool isVisible(const View& view) { return !view.isHidden() && view.alpha() >= 0.01; }

// Walks the tree depth first. A view that is an element ends the walk at itself, so a button with
// a label inside gives one item. A hidden view also leaves out everything below it.
void collect(const ViewRef& view, std::vector<AccessibilityItem>& out) {
    if (!isVisible(*view) || accessibilityElementsHidden(*view)) return;
    if (isAccessibilityElement(*view)) {
        out.emplace_back(view);
        return;
    }
    if (auto* container = dynamic_cast<const Accessible*>(view.get())) {
        // Elements offered by a container stand in for its subviews, even if the filter below
        // drops some of them. With an empty list the subviews are searched as usual.
        auto elements = container->accessibilityElements();
        if (!elements.empty()) {
            for (auto& e : elements)
                if (e && e->isAccessibilityElement() && !e->accessibilityElementsHidden()) out.emplace_back(e);
            return;
        }
    }
    for (auto& sub : view->subviews()) collect(sub, out);
}

// The front-most visible modal view of a tree (front to back, deepest first).
ViewRef frontmostModal(const ViewRef& view) {
    if (!isVisible(*view) || accessibilityElementsHidden(*view)) return nullptr;
    const auto& subs = view->subviews();
    // Subviews are tried before the view itself, so a modal view nested in another one wins.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto found = frontmostModal(*it)) return found;
    return accessibilityViewIsModal(*view) ? view : nullptr;
}

void sortByReadingOrder(std::vector<AccessibilityItem>& items) {
    // Tops of 100 and 100.4 make one line, so there the left edge decides. The stable sort leaves
    // items that tie on both in the order collect found them.
    std::stable_sort(items.begin(), items.end(), [](const AccessibilityItem& a, const AccessibilityItem& b) {
        const Rect fa = a.frame(), fb = b.frame();
        // Items whose tops lie within a point of each other read as one line.
        if (std::fabs(fa.minY() - fb.minY()) >= 1) return fa.minY() < fb.minY();
        return fa.minX() < fb.minX();
    });
}

// The first modal view found, going from the front window back, takes over the screen: nothing
// outside it is returned, not even from a window in front of it. Without one, each window is
// sorted by itself, so lines of different windows do not mix.
std::vector<AccessibilityItem> screenElements() {
    auto windows = Window::windows();
    std::vector<std::shared_ptr<Window>> visible;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!(*it)->isHidden()) visible.push_back(*it);
    for (auto& w : visible) {
        if (auto modal = frontmostModal(w)) {
            std::vector<AccessibilityItem> items;
            collect(modal, items);
            sortByReadingOrder(items);
            return items;
        }
    }
    std::vector<AccessibilityItem> all;
    for (auto& w : visible) {
        std::vector<AccessibilityItem> items;
        collect(w, items);
        sortByReadingOrder(items);
        all.insert(all.end(), items.begin(), items.end());
    }
    return all;
}

// Posting through the run loop lets the caller finish changing the state first: when speak cuts a
// text short, the new one is already current once observers hear of it. The captured generation is
// compared again when the block runs.
void postFinished(const std::string& text, bool successful) {
    const uint64_t generation = reader().generation;
    RunLoop::main().post([text, successful, generation] {
        if (reader().generation != generation) return;
        Dictionary info;
        info[kAccessibilityAnnouncementKeyStringValue] = text;
        info[kAccessibilityAnnouncementKeyWasSuccessful] = successful;
        NotificationCenter::defaultCenter().post(kAccessibilityAnnouncementDidFinishNotification, nullptr,
                                                 Value(std::move(info)));
    });
}

// Ends speech without a notification. A caller that wants one must copy r.speaking first, as the
// reset destroys the text, and then call postFinished.
void stopSpeech() {
    ReaderState& r = reader();
    if (r.speechTimer) r.speechTimer->invalidate();
    r.speechTimer.reset();
    r.speaking.reset();
}

// Texts are not queued: a new one cuts off the current one, which is reported as unsuccessful.
void speak(const std::string& text) {
    ReaderState& r = reader();
    if (r.speaking) {
        const std::string cut = *r.speaking;
        stopSpeech();
        postFinished(cut, false);
    }
    r.speaking = text;
    // The duration is worked out from the text's length in bytes. When the timer fires, the
    // announcement counts as successful.
    const double seconds = ScreenReader::kSpeechLeadTime + ScreenReader::kSecondsPerCharacter * double(text.size());
    r.speechTimer = RunLoop::main().scheduleTimer(seconds, false, [](Timer&) {
        ScreenReader::finishCurrentAnnouncement(true);
    });
}

// On screen here means within the reader's reach: a view behind a modal one does not count, even
// if it is visible.
bool itemIsOnScreen(const AccessibilityItem& item) {
    auto items = screenElements();
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

void postAccessibilityNotification(AccessibilityNotification notification, std::optional<AccessibilityItem> element) {
    ReaderState& r = reader();
    AccessibilityPost post;
    post.notification = notification;
    post.time = RunLoop::main().now();
    if (element) {
        post.hasElement = true;
        post.view = element->view();
        post.element = element->element();
    }
    // Recorded before the running check, so that notifications made while the reader is off are
    // listed as well.
    r.posts.push_back(post);
    if (!r.running) return;
    switch (notification) {
    // A new screen moves the focus even if the old item is still there: to the given element or,
    // without one, to the first item in reading order.
    case AccessibilityNotification::ScreenChanged:
        ScreenReader::setFocus(element);
        break;
    case AccessibilityNotification::LayoutChanged:
        // Without an element the focus stays where it is as long as its item is still on screen,
        // and otherwise starts over at the first item.
        if (element) {
            ScreenReader::setFocus(element);
        } else if (auto focus = ScreenReader::focusedItem(); !focus || !itemIsOnScreen(*focus)) {
            ScreenReader::setFocus(std::nullopt);
        }
        break;
    case AccessibilityNotification::Announcement:
    case AccessibilityNotification::PageScrolled:
        break;
    }
}

void postAccessibilityNotification(AccessibilityNotification notification, const std::string& text) {
    ReaderState& r = reader();
    AccessibilityPost post;
    post.notification = notification;
    post.time = RunLoop::main().now();
    post.text = text;
    r.posts.push_back(post);
    if (!r.running) return;
    // Text that comes with another kind of notification is recorded and has no further effect.
    if (notification == AccessibilityNotification::Announcement) speak(text);
}

bool ScreenReader::isRunning() { return reader().running; }

// Setting the same value again returns early, so observers hear only of changes. Stopping cuts
// speech without a finished notification, and starting does not choose a focus.
void ScreenReader::setRunning(bool running) {
    ReaderState& r = reader();
    if (r.running == running) return;
    r.running = running;
    if (!running) {
        stopSpeech();
        r.hasFocus = false;
    }
    NotificationCenter::defaultCenter().post(kAccessibilityVoiceOverStatusChangedNotification);
}

const std::vector<AccessibilityPost>& ScreenReader::posts() { return reader().posts; }
void ScreenReader::clearPosts() { reader().posts.clear(); }

std::vector<AccessibilityItem> ScreenReader::elements() { return screenElements(); }

// Returns nothing once the focused object has been destroyed, even though hasFocus is still set.
std::optional<AccessibilityItem> ScreenReader::focusedItem() {
    ReaderState& r = reader();
    if (!r.running || !r.hasFocus) return std::nullopt;
    if (auto e = r.focusElement.lock()) return AccessibilityItem(e);
    if (auto v = r.focusView.lock()) return AccessibilityItem(v);
    return std::nullopt;
}

// Focus on an AccessibilityElement does not count as focus on the view that contains it.
bool ScreenReader::isFocused(const View& view) {
    auto focus = focusedItem();
    return focus && focus->view().get() == &view;
}

// std::nullopt asks for the first item on screen, and an empty screen clears the focus. A given
// item is taken without a check that it is on screen.
void ScreenReader::setFocus(std::optional<AccessibilityItem> item) {
    ReaderState& r = reader();
    if (!r.running) return;
    if (!item) {
        auto items = screenElements();
        if (items.empty()) {
            r.hasFocus = false;
            return;
        }
        item = items.front();
    }
    r.hasFocus = true;
    // Both references are assigned, so the one that does not apply is cleared and no earlier focus
    // remains in it.
    r.focusView = item->view();
    r.focusElement = item->element();
}

// The position is looked up in a fresh list, since the screen may have changed. With three items,
// a step forward from index 2 gives 3, which is refused, and the focus stays. If there is no focus
// or its item is gone, forward starts at 0 and backward at 2.
static bool moveFocus(int step) {
    if (!ScreenReader::isRunning()) return false;
    auto items = screenElements();
    if (items.empty()) return false;
    auto focus = ScreenReader::focusedItem();
    long index = -1;
    if (focus) {
        auto it = std::find(items.begin(), items.end(), *focus);
        if (it != items.end()) index = it - items.begin();
    }
    long next = index < 0 ? (step > 0 ? 0 : long(items.size()) - 1) : index + step;
    if (next < 0 || next >= long(items.size())) return false;
    ScreenReader::setFocus(items[size_t(next)]);
    return true;
}

bool ScreenReader::moveFocusToNext() { return moveFocus(+1); }
bool ScreenReader::moveFocusToPrevious() { return moveFocus(-1); }

// The object's own accessibilityActivate goes first, and a tap is sent only if there is none or it
// declines. focus holds the item throughout, so the raw pointer stays valid while the handler
// runs. After a tap the result is true whether or not a view reacted.
bool ScreenReader::activateFocusedItem() {
    auto focus = focusedItem();
    if (!focus) return false;
    Accessible* accessible = focus->element().get();
    if (!accessible && focus->view()) accessible = dynamic_cast<Accessible*>(focus->view().get());
    if (accessible && accessible->accessibilityActivate()) return true;
    // As the phone's reader does: a tap where the item says it wants it.
    const Point p = focus->activationPoint();
    Window::sendTouch(TouchPhase::Began, p);
    Window::sendTouch(TouchPhase::Ended, p);
    return true;
}

// Null without a focus or when the focused view is not Accessible; increment and decrement then do
// nothing. The pointer is not owned and is meant for immediate use.
static Accessible* focusedAccessible() {
    auto focus = ScreenReader::focusedItem();
    if (!focus) return nullptr;
    if (focus->element()) return focus->element().get();
    return dynamic_cast<Accessible*>(focus->view().get());
}

void ScreenReader::incrementFocusedItem() {
    if (Accessible* a = focusedAccessible()) a->accessibilityIncrement();
}

void ScreenReader::decrementFocusedItem() {
    if (Accessible* a = focusedAccessible()) a->accessibilityDecrement();
}

std::optional<std::string> ScreenReader::currentAnnouncement() { return reader().speaking; }

// The timer calls this with true, and a direct call ends speech early. stopSpeech cancels the
// timer, so one text is not reported twice.
void ScreenReader::finishCurrentAnnouncement(bool successful) {
    ReaderState& r = reader();
    if (!r.speaking) return;
    const std::string text = *r.speaking;
    stopSpeech();
    postFinished(text, successful);
}

// Posts no status notification, unlike setRunning(false), and leaves the attributes set on views
// alone.
void ScreenReader::reset() {
    ReaderState& r = reader();
    stopSpeech();
    r.running = false;
    r.posts.clear();
    r.hasFocus = false;
    r.focusView.reset();
    r.focusElement.reset();
    // A finished notification queued at generation 4 finds 5 when it runs and is dropped.
    ++r.generation;
}

bool accessibilityElementIsFocused(const View& view) { return ScreenReader::isFocused(view); }

}  // namespace platform::ui
