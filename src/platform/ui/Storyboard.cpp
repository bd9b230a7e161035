/*
 * Turns scene data into view controllers and carries out the transitions between them. Two maps
 * shared by the whole process hold the controller factories and the storyboard definitions, and
 * both must be filled before a lookup, since a missing name gives null. A Storyboard finds a scene
 * by identifier in its own copy of a definition, has the class's factory make the controller and
 * ties it back to itself. Segues are only looked up here as data; StoryboardSegue does the pushing
 * or presenting.
 */
#include "platform/ui/Storyboard.h"

#include <map>

#include "platform/base/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

namespace {

// Created on first use and never deleted, so a registration made during static initialisation
// works whatever the order of the translation units, and a lookup during exit still finds the map.
std::map<std::string, ViewControllerClasses::Factory>& classes() {
    static auto* factories = new std::map<std::string, ViewControllerClasses::Factory>();
    return *factories;
}

std::map<std::string, StoryboardDefinition>& storyboards() {
    static auto* definitions = new std::map<std::string, StoryboardDefinition>();
    return *definitions;
}

}  // namespace

void ViewControllerClasses::add(const std::string& className, Factory factory) {
    // Adding a name again replaces its factory.
    classes()[className] = std::move(factory);
}

bool ViewControllerClasses::contains(const std::string& className) { return classes().count(className) != 0; }

std::shared_ptr<ViewController> ViewControllerClasses::make(const std::string& className) {
    auto it = classes().find(className);
    return it == classes().end() ? nullptr : it->second();
}

StoryboardSegue::StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                                 std::shared_ptr<ViewController> destination, SegueKind kind, bool animated)
    : identifier_(std::move(identifier)),
      source_(std::move(source)),
      destination_(std::move(destination)),
      kind_(kind),
      animated_(animated) {}

void StoryboardSegue::perform() {
    if (!source_ || !destination_) return;
    if (kind_ == SegueKind::Push) {
        auto nav = source_->navigationController();
        // A push does not fall back to a modal presentation: outside a navigation controller
        // nothing is shown.
        if (!nav) {
            platform::logf("%s push segue '%@' from %@, which is in no navigation controller",
                           "-[UIStoryboardPushSegue perform]", identifier_, source_->description());
            return;
        }
        nav->pushViewController(destination_, animated_);
        return;
    }
    source_->presentViewController(destination_, animated_);
}

void Storyboard::registerStoryboard(const std::string& name, StoryboardDefinition definition) {
    storyboards()[name] = std::move(definition);
}

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
    auto it = storyboards().find(name);
    if (it == storyboards().end()) {
        platform::logf("%s could not find a storyboard named '%@'", "+[UIStoryboard storyboardWithName:bundle:]", name);
        return nullptr;
    }
    // The definition is copied, so registering the name again later does not change storyboards
    // already handed out.
    return std::make_shared<Storyboard>(name, it->second);
}

Storyboard::Storyboard(std::string name, StoryboardDefinition definition)
    : name_(std::move(name)), definition_(std::move(definition)) {}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    return instantiateViewControllerWithIdentifier(definition_.initialScene);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    for (const auto& scene : definition_.scenes) {
        if (scene.identifier != identifier) continue;
        auto controller = ViewControllerClasses::make(scene.className);
        if (!controller) {
            platform::logf("%s unknown controller class %@ in storyboard %@",
                           "-[UIStoryboard instantiateViewControllerWithIdentifier:]", scene.className, name_);
            return nullptr;
        }
        // An empty scene name leaves nibName_ as the factory set it.
        if (!scene.sceneName.empty()) controller->nibName_ = scene.sceneName;
        // shared_from_this needs a storyboard owned by a shared_ptr, as storyboardWithName makes
        // it; otherwise it throws std::bad_weak_ptr.
        controller->setStoryboard(shared_from_this(), scene.identifier);
        return controller;
    }
    platform::logf("%s storyboard %@ has no scene with identifier '%@'",
                   "-[UIStoryboard instantiateViewControllerWithIdentifier:]", name_, identifier);
    return nullptr;
}

// Source and identifier must both match, so two scenes may use the same segue identifier. The
// first match wins, and a miss is not logged.
std::optional<StoryboardSegueDefinition> Storyboard::segue(const std::string& source, const std::string& identifier) const {
    for (const auto& s : definition_.segues)
        if (s.source == source && s.identifier == identifier) return s;
    return std::nullopt;
}

}  // namespace platform::ui
