#include "TovinCore/Actions/ComputerAction.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

template <class T, class... Ts>
constexpr bool isOneOf = (std::is_same_v<T, Ts> || ...);

ActionTarget withoutRef(ActionTarget target) {
    target.ref.reset();
    return target;
}

}  // namespace

ComputerAction ComputerAction::withoutRefs() const {
    return std::visit(
        [](const auto& action) -> ComputerAction {
            using T = std::decay_t<decltype(action)>;
            if constexpr (isOneOf<T, Click, Download, Select>) {
                T copy = action;
                copy.target = withoutRef(std::move(copy.target));
                return copy;
            } else if constexpr (std::is_same_v<T, Type>) {
                Type copy = action;
                if (copy.into) {
                    copy.into = withoutRef(std::move(*copy.into));
                }
                return copy;
            } else if constexpr (std::is_same_v<T, Fill>) {
                Fill copy = action;
                for (auto& value : copy.values) {
                    value.target = withoutRef(std::move(value.target));
                }
                return copy;
            } else {
                return action;
            }
        },
        value_);
}

bool ComputerAction::isFileRead() const {
    const auto* file = as<File>();
    return file != nullptr && (file->operation.as<FileOperation::Read>() != nullptr ||
                               file->operation.as<FileOperation::ReadPart>() != nullptr);
}

void hashInto(HashBuilder& h, const ComputerAction& action) {
    using A = ComputerAction;
    h.add(action.value().index());
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::Open>) {
                h.add(a.url);
            } else if constexpr (std::is_same_v<T, A::Click>) {
                h.add(a.target);
            } else if constexpr (std::is_same_v<T, A::Type>) {
                h.add(a.text).add(a.into);
            } else if constexpr (std::is_same_v<T, A::Download>) {
                h.add(a.target).add(a.folder);
            } else if constexpr (std::is_same_v<T, A::Fill>) {
                h.add(a.values);
            } else if constexpr (std::is_same_v<T, A::Key>) {
                h.add(a.name);
            } else if constexpr (std::is_same_v<T, A::Select>) {
                h.add(a.target).add(a.option);
            } else if constexpr (std::is_same_v<T, A::Scroll>) {
                h.add(a.dx).add(a.dy);
            } else if constexpr (std::is_same_v<T, A::File>) {
                h.add(a.operation);
            } else if constexpr (std::is_same_v<T, A::Wait>) {
                h.add(a.seconds);
            } else if constexpr (std::is_same_v<T, A::Connector>) {
                h.add(a.call);
            } else if constexpr (std::is_same_v<T, A::Command>) {
                h.add(a.run);
            } else {
                static_assert(std::is_same_v<T, A::Browse>);
                h.add(a.goal);
            }
        },
        action.value());
}

void Codec<ComputerAction>::encode(Json& out, const ComputerAction& value,
                                   const CodecOptions& options) {
    using A = ComputerAction;
    UnionWriter u(out, value.caseName(), options);
    ObjectWriter& p = u.payload();
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::Open>) {
                p.required("url", a.url);
            } else if constexpr (std::is_same_v<T, A::Click>) {
                p.required("_0", a.target);
            } else if constexpr (std::is_same_v<T, A::Type>) {
                p.required("text", a.text);
                p.optional("into", a.into);
            } else if constexpr (std::is_same_v<T, A::Download>) {
                p.required("_0", a.target);
                p.required("folder", a.folder);
            } else if constexpr (std::is_same_v<T, A::Fill>) {
                p.required("_0", a.values);
            } else if constexpr (std::is_same_v<T, A::Key>) {
                p.required("_0", a.name);
            } else if constexpr (std::is_same_v<T, A::Select>) {
                p.required("_0", a.target);
                p.required("option", a.option);
            } else if constexpr (std::is_same_v<T, A::Scroll>) {
                p.required("dx", a.dx);
                p.required("dy", a.dy);
            } else if constexpr (std::is_same_v<T, A::File>) {
                p.required("_0", a.operation);
            } else if constexpr (std::is_same_v<T, A::Wait>) {
                p.required("seconds", a.seconds);
            } else if constexpr (std::is_same_v<T, A::Connector>) {
                p.required("_0", a.call);
            } else if constexpr (std::is_same_v<T, A::Command>) {
                p.required("_0", a.run);
            } else {
                static_assert(std::is_same_v<T, A::Browse>);
                p.required("_0", a.goal);
            }
        },
        value.value());
}

ComputerAction Codec<ComputerAction>::decode(const Json& in, const CodecOptions& options) {
    using A = ComputerAction;
    UnionReader u(in, A::caseNames, options);
    const ObjectReader p = u.payload();
    try {
        switch (u.caseIndex()) {
            case 0:
                return A::Open{p.required<Url>("url")};
            case 1:
                return A::Click{p.required<ActionTarget>("_0")};
            case 2:
                return A::Type{p.required<std::string>("text"), p.optional<ActionTarget>("into")};
            case 3:
                return A::Download{p.required<ActionTarget>("_0"),
                                   p.required<std::string>("folder")};
            case 4:
                return A::Fill{p.required<std::vector<FieldValue>>("_0")};
            case 5:
                return A::Key{p.required<std::string>("_0")};
            case 6:
                return A::Select{p.required<ActionTarget>("_0"), p.required<std::string>("option")};
            case 7:
                return A::Scroll{p.required<double>("dx"), p.required<double>("dy")};
            case 8:
                return A::File{p.required<FileOperation>("_0")};
            case 9:
                return A::Wait{p.required<double>("seconds")};
            case 10:
                return A::Connector{p.required<ConnectorCall>("_0")};
            case 11:
                return A::Command{p.required<CommandRun>("_0")};
            default:
                return A::Browse{p.required<BrowseGoal>("_0")};
        }
    } catch (const DecodingError& error) {
        throw error.within(u.caseName());
    }
}

}  // namespace tovin
