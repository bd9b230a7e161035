// The shape of what the object store keeps: entities with typed attributes.
// A model carries a version; opening a store written by an older version adds
// the attributes and entities it lacks (lightweight migration).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace platform {

class ManagedObject;

enum class AttributeType { Integer16, Integer32, Integer64, Boolean, Double, Float, String, Date, Binary };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    Value defaultValue;  // what a newly inserted object holds; null = missing
};

struct EntityDescription {
    std::string name;
    std::vector<AttributeDescription> attributes;
    // Makes the object of the entity's class; a plain ManagedObject when empty.
    std::function<std::shared_ptr<ManagedObject>()> makeObject;

    const AttributeDescription* attribute(const std::string& attributeName) const;
};

class ManagedObjectModel {
public:
    ManagedObjectModel(int version, std::vector<EntityDescription> entities);
    int version() const { return version_; }
    const std::vector<EntityDescription>& entities() const { return entities_; }
    const EntityDescription* entity(const std::string& name) const;

private:
    int version_;
    std::vector<EntityDescription> entities_;
};

// Brings a value into the attribute's type (integers truncated to its width,
// booleans to 0/1); null stays null.
Value coerceToAttribute(const Value& value, AttributeType type);

}  // namespace platform
