/*
 * Finds entities and attributes by name and converts values to an attribute's type. The lookups
 * return pointers into the model's own vectors, or null for an unknown name, so a result is good
 * only as long as the model lives.
 */
#include "platform/store/ManagedObjectModel.h"

namespace platform {

const AttributeDescription* EntityDescription::attribute(const std::string& attributeName) const {
    for (auto& a : attributes)
        if (a.name == attributeName) return &a;
    return nullptr;
}

ManagedObjectModel::ManagedObjectModel(int version, std::vector<EntityDescription> entities)
    : version_(version), entities_(std::move(entities)) {}

const EntityDescription* ManagedObjectModel::entity(const std::string& name) const {
    for (auto& e : entities_)
        if (e.name == name) return &e;
    return nullptr;
}

Value coerceToAttribute(const Value& value, AttributeType type) {
    if (value.isNull()) return value;
    switch (type) {
        // Keeps the low 16 bits: 40000 is stored as -25536.
        case AttributeType::Integer16: return Value((long long)int16_t(value.integerValue()));
        case AttributeType::Integer32: return Value((long long)int32_t(value.integerValue()));
        case AttributeType::Integer64: return Value((long long)value.integerValue());
        case AttributeType::Boolean: return Value(value.boolValue());
        case AttributeType::Double: return Value(value.doubleValue());
        // Going through float drops the extra precision at once, so 0.1 is held as about
        // 0.10000000149.
        case AttributeType::Float: return Value(double(float(value.doubleValue())));
        case AttributeType::String: return value.isString() ? value : Value(value.stringValue());
        case AttributeType::Date:
            if (value.isDate()) return value;
            // A number becomes the Date's own double; a value that is neither date nor number
            // becomes null.
            return value.isNumber() ? Value(Date{value.doubleValue()}) : Value();
        case AttributeType::Binary: return value.isData() ? value : Value();
    }
    return value;
}

}  // namespace platform
