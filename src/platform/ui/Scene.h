// Scenes: our stand-ins for nibs. A scene is a builder function registered
// under a name (for views and controllers: their class name, as the design
// loads "the nib named after the class"). Building it makes a tree of views in
// code, names the views the code needs, and wires them:
//   - loader.connect("o_titleLabel", label) sets the owner's outlet of that
//     name ("view" of a controller owner is its view);
//   - loader.connect(cell, "o_nameLabel", label) sets an outlet of another
//     object of the scene (a cell's own outlets);
//   - loader.connectAction(button, ControlEvent::TouchUpInside, "showOptions")
//     sends the control's events to the owner's action of that name;
//   - loader.connectSegue(button, ..., "TransitionToNewLocalGame") performs a
//     storyboard segue of the owner.
// The builder returns the scene's top-level views in order; class factories
// take the last one. Afterwards every object of the scene that is a
// SceneOwner (top-level views and their subviews) gets awakeFromNib(), as the
// platform does after unarchiving; the owner itself does not.
//
// Owners say which outlets and actions they have in registerConnections(); an
// outlet or action a scene names but the owner lacks is logged ("... is not key
// value coding-compliant for the key ...") and skipped, so a stale scene shows
// up in the log rather than as a crash.
//
// Scenes are registered explicitly at start-up (a function per module that
// registers its scenes), not by static initialisers, which a static library
// may drop.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Forward.h"

namespace platform::ui {

class SceneConnections;

// An object that scenes connect to: a controller (the file's owner), or a
// view of the scene with outlets of its own.
class SceneOwner {
public:
    virtual ~SceneOwner();
    // Names this object's outlets and actions (see SceneConnections).
    virtual void registerConnections(SceneConnections& connections) { (void)connections; }
    // After the whole scene is built and connected.
    virtual void awakeFromNib() {}
};

// The outlets and actions of one owner, by name.
class SceneConnections {
public:
    using ControlAction = std::function<void(Control& sender)>;
    using GestureAction = std::function<void(GestureRecognizer& sender)>;

    // A view outlet: the slot receives the view when its type fits.
    template <class T>
    void outlet(const std::string& name, std::weak_ptr<T>& slot) {
        outlets_[name] = [&slot](const ViewRef& view) {
            auto typed = std::dynamic_pointer_cast<T>(view);
            if (!typed && view) return false;
            slot = typed;
            return true;
        };
    }
    template <class T>
    void outlet(const std::string& name, std::shared_ptr<T>& slot) {
        outlets_[name] = [&slot](const ViewRef& view) {
            auto typed = std::dynamic_pointer_cast<T>(view);
            if (!typed && view) return false;
            slot = typed;
            return true;
        };
    }
    void action(const std::string& name, ControlAction action) { controlActions_[name] = std::move(action); }
    void gestureAction(const std::string& name, GestureAction action) { gestureActions_[name] = std::move(action); }

    // For the loader: false when unknown or of the wrong type.
    bool setOutlet(const std::string& name, const ViewRef& view) const;
    bool hasOutlet(const std::string& name) const { return outlets_.count(name) != 0; }
    const ControlAction* controlAction(const std::string& name) const;
    const GestureAction* gestureAction(const std::string& name) const;

private:
    std::map<std::string, std::function<bool(const ViewRef&)>> outlets_;
    std::map<std::string, ControlAction> controlActions_;
    std::map<std::string, GestureAction> gestureActions_;
};

// What a builder gets: the owner, and the ways to wire the views it makes.
class SceneLoader {
public:
    SceneLoader(std::string sceneName, SceneOwner* owner);
    ~SceneLoader();
    SceneLoader(const SceneLoader&) = delete;
    SceneLoader& operator=(const SceneLoader&) = delete;

    const std::string& sceneName() const { return sceneName_; }
    SceneOwner* owner() const { return owner_; }

    // Outlets of the owner, and of another object of the scene.
    void connect(const std::string& outlet, const ViewRef& view);
    void connect(SceneOwner& target, const std::string& outlet, const ViewRef& view);
    // Control events to an action of the owner (or of another object).
    void connectAction(Control& control, ControlEvents events, const std::string& action);
    void connectAction(Control& control, ControlEvents events, SceneOwner& target, const std::string& action);
    void connectAction(GestureRecognizer& recognizer, const std::string& action);
    // Control events to a storyboard segue of the owner (a controller).
    void connectSegue(Control& control, ControlEvents events, const std::string& identifier);

    // A name for a view, to find it again (tests, later wiring).
    void name(const std::string& name, const ViewRef& view);
    ViewRef named(const std::string& name) const;

private:
    friend class Nib;
    const SceneConnections& connectionsOf(SceneOwner& target);
    void logUnknown(SceneOwner& target, const std::string& key) const;

    std::string sceneName_;
    SceneOwner* owner_;
    std::map<SceneOwner*, std::unique_ptr<SceneConnections>> connections_;
    std::map<std::string, ViewRef> named_;
};

using SceneBuilder = std::function<std::vector<ViewRef>(SceneLoader& loader)>;

// The registry of scenes by name.
class Scenes {
public:
    static void add(const std::string& name, SceneBuilder builder);
    static bool contains(const std::string& name);
    static void remove(const std::string& name);
    static std::vector<std::string> names();

    Scenes() = delete;
};

// A loaded scene, instantiated as often as needed (the phone's UINib).
class Nib {
public:
    // Null (and a log line) when no scene has that name.
    static std::shared_ptr<Nib> nibWithName(const std::string& name);
    const std::string& name() const { return name_; }

    // Builds a fresh copy: the top-level views, wired to the owner.
    std::vector<ViewRef> instantiateWithOwner(SceneOwner* owner) const;
    // The last top-level view, as the class factories of the design take it.
    ViewRef instantiateLastTopLevelView(SceneOwner* owner) const;

    explicit Nib(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

}  // namespace platform::ui
