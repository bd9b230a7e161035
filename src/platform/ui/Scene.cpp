/*
 * Builds view trees from registered scene builders and wires them to an owner. Nib looks up the
 * builder by name, runs it with a SceneLoader, then wakes the finished tree. During the build the
 * loader resolves outlet and action names through the tables each target registers, and logs names
 * it cannot resolve. The loader lives just for one instantiation, so whatever a control needs
 * later is copied into its closure.
 */
#include "platform/ui/Scene.h"

#include <typeinfo>

#include "platform/base/Log.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

namespace {

// Created on first use, so scenes can be registered during static initialisation whatever the
// order of the source files.
std::map<std::string, SceneBuilder>& registry() {
    static auto* scenes = new std::map<std::string, SceneBuilder>();
    return *scenes;
}

// What keeps an action's target alive, so that a control outliving its owner
// does not call into a destroyed object.
std::weak_ptr<const void> lifetimeOf(SceneOwner& target) {
    // Controllers and views give a weak pointer to themselves; any other owner gives an empty one,
    // which the action code treats as having no lifetime to check.
    if (auto* controller = dynamic_cast<ViewController*>(&target)) return controller->weak_from_this();
    if (auto* view = dynamic_cast<View*>(&target)) return view->weak_from_this();
    return {};
}

std::string nameOf(SceneOwner& target) {
    if (auto* controller = dynamic_cast<ViewController*>(&target)) return controller->className();
    if (auto* view = dynamic_cast<View*>(&target)) return view->className();
    return typeid(target).name();
}

// Wakes a view before its subviews. The list is fetched after the view's own awakeFromNib, so
// subviews added there are woken too, and it is a copy, so later changes to the hierarchy do not
// upset the loop.
void awake(const ViewRef& view) {
    if (auto* owner = dynamic_cast<SceneOwner*>(view.get())) owner->awakeFromNib();
    auto subviews = view->subviews();
    for (auto& sub : subviews) awake(sub);
}

}  // namespace

SceneOwner::~SceneOwner() = default;

// False means either that the name is unknown or that the setter did not accept the view;
// connect() logs both the same way.
bool SceneConnections::setOutlet(const std::string& name, const ViewRef& view) const {
    auto it = outlets_.find(name);
    return it != outlets_.end() && it->second(view);
}

const SceneConnections::ControlAction* SceneConnections::controlAction(const std::string& name) const {
    auto it = controlActions_.find(name);
    return it == controlActions_.end() ? nullptr : &it->second;
}

const SceneConnections::GestureAction* SceneConnections::gestureAction(const std::string& name) const {
    auto it = gestureActions_.find(name);
    return it == gestureActions_.end() ? nullptr : &it->second;
}

SceneLoader::SceneLoader(std::string sceneName, SceneOwner* owner) : sceneName_(std::move(sceneName)), owner_(owner) {}
SceneLoader::~SceneLoader() = default;

// Builds a target's table on first use and keeps it by address, so registerConnections runs once
// per target in this loader however many names are looked up.
const SceneConnections& SceneLoader::connectionsOf(SceneOwner& target) {
    auto& slot = connections_[&target];
    if (!slot) {
        slot = std::make_unique<SceneConnections>();
        target.registerConnections(*slot);
    }
    return *slot;
}

void SceneLoader::logUnknown(SceneOwner& target, const std::string& key) const {
    platform::logf("%s scene %@: <%@> is not key value coding-compliant for the key %@.", "-[UINib instantiateWithOwner:]",
                   sceneName_, nameOf(target), key);
}

void SceneLoader::connect(const std::string& outlet, const ViewRef& view) {
    // Without an owner the owner's outlets stay unconnected, as on the phone.
    if (owner_) connect(*owner_, outlet, view);
}

void SceneLoader::connect(SceneOwner& target, const std::string& outlet, const ViewRef& view) {
    // A controller's "view" goes straight to setView without a registered outlet. For other
    // targets the name is looked up like any other.
    if (outlet == "view")
        if (auto* controller = dynamic_cast<ViewController*>(&target)) {
            controller->setView(view);
            return;
        }
    if (!connectionsOf(target).setOutlet(outlet, view)) logUnknown(target, outlet);
}

void SceneLoader::connectAction(Control& control, ControlEvents events, const std::string& action) {
    if (!owner_) return;
    connectAction(control, events, *owner_, action);
}

void SceneLoader::connectAction(Control& control, ControlEvents events, SceneOwner& target, const std::string& action) {
    const SceneConnections::ControlAction* found = connectionsOf(target).controlAction(action);
    if (!found) {
        logUnknown(target, action);
        return;
    }
    auto alive = lifetimeOf(target);
    // An empty weak pointer counts as expired from the start. Without this flag, actions on
    // targets with no shared owner would be dropped every time.
    const bool checked = !alive.expired();
    // The target's address serves as the registration key, while the copied function does the
    // work, since the table it came from goes away with the loader.
    control.addTarget(
        &target,
        [fn = *found, alive, checked](Control& sender, const Event*) {
            if (checked && alive.expired()) return;
            fn(sender);
        },
        events);
}

void SceneLoader::connectAction(GestureRecognizer& recognizer, const std::string& action) {
    if (!owner_) return;
    const SceneConnections::GestureAction* found = connectionsOf(*owner_).gestureAction(action);
    if (!found) {
        logUnknown(*owner_, action);
        return;
    }
    // The same lifetime check as for control actions, taken from the scene's owner.
    auto alive = lifetimeOf(*owner_);
    const bool checked = !alive.expired();
    recognizer.addTarget(owner_, [fn = *found, alive, checked](GestureRecognizer& sender) {
        if (checked && alive.expired()) return;
        fn(sender);
    });
}

void SceneLoader::connectSegue(Control& control, ControlEvents events, const std::string& identifier) {
    // A null owner also makes the cast give null, so it ends in the same log message.
    auto* controller = dynamic_cast<ViewController*>(owner_);
    if (!controller) {
        platform::logf("%s scene %@: segue %@ needs a controller as owner", "-[UINib instantiateWithOwner:]", sceneName_,
                       identifier);
        return;
    }
    std::weak_ptr<ViewController> weak = controller->weak_from_this();
    control.addTarget(
        controller,
        [weak, identifier](Control& sender, const Event*) {
            // Locking keeps the controller alive through both calls, even if the first one
            // releases its last other owner.
            auto self = weak.lock();
            if (self && self->shouldPerformSegueWithIdentifier(identifier, &sender))
                self->performSegueWithIdentifier(identifier, &sender);
        },
        events);
}

// A repeated name replaces the earlier view.
void SceneLoader::name(const std::string& name, const ViewRef& view) { named_[name] = view; }

ViewRef SceneLoader::named(const std::string& name) const {
    auto it = named_.find(name);
    return it == named_.end() ? nullptr : it->second;
}

// Adding under an existing name replaces its builder; nibs already created by that name use the
// new one, since they look it up at each instantiation.
void Scenes::add(const std::string& name, SceneBuilder builder) { registry()[name] = std::move(builder); }
bool Scenes::contains(const std::string& name) { return registry().count(name) != 0; }
void Scenes::remove(const std::string& name) { registry().erase(name); }

std::vector<std::string> Scenes::names() {
    std::vector<std::string> result;
    for (auto& [name, builder] : registry()) result.push_back(name);
    return result;
}

std::shared_ptr<Nib> Nib::nibWithName(const std::string& name) {
    if (!Scenes::contains(name)) {
        platform::logf("%s could not load the scene named %@", "+[UINib nibWithNibName:bundle:]", name);
        return nullptr;
    }
    return std::make_shared<Nib>(name);
}

std::vector<ViewRef> Nib::instantiateWithOwner(SceneOwner* owner) const {
    auto it = registry().find(name_);
    // The scene may have been removed since nibWithName checked for it.
    if (it == registry().end()) {
        platform::logf("%s could not load the scene named %@", "-[UINib instantiateWithOwner:]", name_);
        return {};
    }
    SceneBuilder builder = it->second;  // a builder may register scenes itself
    SceneLoader loader(name_, owner);
    std::vector<ViewRef> top = builder(loader);
    // Waking waits until the builder has returned, so awakeFromNib sees the connections the
    // builder made. Null entries are skipped here but remain in the result.
    for (auto& view : top)
        if (view) awake(view);
    return top;
}

// Gives null when the scene is not registered or its builder returns no views.
ViewRef Nib::instantiateLastTopLevelView(SceneOwner* owner) const {
    auto top = instantiateWithOwner(owner);
    return top.empty() ? nullptr : top.back();
}

}  // namespace platform::ui
