/*
 * Reads and writes attribute values by name and reports edits to the context. A write is looked up
 * in the entity, coerced to the attribute's type and compared with the old value; a real change
 * marks the key and hands the object to its context, which holds it until a save or rollback.
 */
#include "platform/store/ManagedObject.h"

#include "platform/base/Format.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"

namespace platform {

ManagedObject::~ManagedObject() = default;

const std::string& ManagedObject::entityName() const { return entity_->name; }

Value ManagedObject::valueForKey(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

void ManagedObject::setValueForKey(const std::string& key, const Value& value) {
    // There is no entity until the context sets one, so writes made in a subclass constructor are
    // dropped.
    const AttributeDescription* attribute = entity_ ? entity_->attribute(key) : nullptr;
    if (!attribute) return;
    Value coerced = coerceToAttribute(value, attribute->type);
    auto it = values_.find(key);
    Value old = it == values_.end() ? Value() : it->second;
    // Compared after coercion: for an Integer16 holding 1, writing 65537 becomes 1 and marks no
    // change.
    if (old == coerced && (it != values_.end() || coerced.isNull())) return;
    values_[key] = coerced;
    if (inserted_) return;  // an inserted object is written whole anyway
    changed_.insert(key);
    if (auto context = context_.lock()) context->objectDidChange(shared_from_this());
}

std::string ManagedObject::description() const {
    std::string out = platform::format("<%@: %p> (entity: %@; id: %lld) {", entityName(), (const void*)this,
                                       entityName(), (long long)rowID_);
    for (auto& [key, value] : values_) out += "\n    " + key + " = " + value.description() + ";";
    return out + "\n}";
}

}  // namespace platform
