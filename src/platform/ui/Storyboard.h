// Storyboards: named sets of controller scenes with an initial one and segues
// between them, written as data at start-up (registerStoryboard). Each scene
// names the controller class to make (registered with ViewControllerClasses)
// and, when its view is not the class's own scene, the scene to build the
// view from. A segue goes from a source scene to a destination scene, modal or
// pushed; a controller runs one with performSegueWithIdentifier, and scenes
// connect controls to segues (SceneLoader::connectSegue).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Forward.h"

namespace platform::ui {

class ViewController;

enum class SegueKind { Modal, Push };

struct StoryboardSceneDefinition {
    std::string identifier;
    std::string className;
    // The scene of the view; empty: the controller's own (its class name).
    std::string sceneName;
};

struct StoryboardSegueDefinition {
    std::string identifier;
    std::string source;
    std::string destination;
    SegueKind kind = SegueKind::Modal;
    bool animated = true;
};

struct StoryboardDefinition {
    std::string initialScene;
    std::vector<StoryboardSceneDefinition> scenes;
    std::vector<StoryboardSegueDefinition> segues;
};

// Controller classes by name, so that storyboards can make them.
class ViewControllerClasses {
public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;
    static void add(const std::string& className, Factory factory);
    static bool contains(const std::string& className);
    // Null when unknown.
    static std::shared_ptr<ViewController> make(const std::string& className);

    ViewControllerClasses() = delete;
};

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination, SegueKind kind, bool animated);
    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return destination_; }
    SegueKind kind() const { return kind_; }
    // Presents or pushes the destination from the source.
    void perform();

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
    SegueKind kind_;
    bool animated_;
};

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    static void registerStoryboard(const std::string& name, StoryboardDefinition definition);
    // Null (and a log line) when no storyboard has that name.
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);

    const std::string& name() const { return name_; }
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // Null (and a log line) for an unknown identifier or class.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);
    std::optional<StoryboardSegueDefinition> segue(const std::string& source, const std::string& identifier) const;

    Storyboard(std::string name, StoryboardDefinition definition);

private:
    std::string name_;
    StoryboardDefinition definition_;
};

}  // namespace platform::ui
