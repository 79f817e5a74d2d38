#include "Browser/PageOutline.h"

#include <unordered_map>
#include <vector>

#include "TovinComputer/Browser/BrowserMapper.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin::driver {

namespace {

const nlohmann::json& outlineMember(const nlohmann::json& object, const char* key) {
    static const nlohmann::json missing;
    if (!object.is_object()) {
        return missing;
    }
    auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

// The "value" inside an accessibility value object, as text; empty when absent.
std::string outlineValueText(const nlohmann::json& holder) {
    const nlohmann::json& value = outlineMember(holder, "value");
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<std::int64_t>());
    }
    if (value.is_number()) {
        return value.dump();
    }
    return {};
}

const nlohmann::json& outlineProperty(const nlohmann::json& node, std::string_view name) {
    static const nlohmann::json missing;
    const nlohmann::json& properties = outlineMember(node, "properties");
    if (!properties.is_array()) {
        return missing;
    }
    for (const auto& property : properties) {
        const nlohmann::json& key = outlineMember(property, "name");
        if (key.is_string() && key.get<std::string>() == name) {
            return outlineMember(outlineMember(property, "value"), "value");
        }
    }
    return missing;
}

// Names go on one line: every run of white space (line breaks included) becomes one blank.
std::string outlineOneLine(const std::string& text) {
    std::string line;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') {
            blank = !line.empty();
            continue;
        }
        if (blank) {
            line += ' ';
            blank = false;
        }
        line += c;
    }
    return line;
}

std::string outlineQuoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string outlineRole(const nlohmann::json& node) {
    std::string role = text::lowercased(outlineValueText(outlineMember(node, "role")));
    if (role == "image") {
        return "img";
    }
    if (role == "textbox") {
        const nlohmann::json& multiline = outlineProperty(node, "multiline");
        if (multiline.is_boolean() && multiline.get<bool>()) {
            return "textarea";
        }
    }
    return role;
}

bool outlineFolded(const nlohmann::json& node, const std::string& role) {
    const nlohmann::json& ignored = outlineMember(node, "ignored");
    return (ignored.is_boolean() && ignored.get<bool>()) || role.empty() || role == "generic" ||
           role == "none" || role == "presentation";
}

bool outlineContentRole(const std::string& role) {
    return role == "img" || BrowserMapper::blocks().contains(role);
}

std::optional<std::int64_t> outlineBackendNode(const nlohmann::json& node) {
    const nlohmann::json& id = outlineMember(node, "backendDOMNodeId");
    if (id.is_number_integer()) {
        return id.get<std::int64_t>();
    }
    return std::nullopt;
}

std::string outlineNodeId(const nlohmann::json& id) {
    if (id.is_string()) {
        return id.get<std::string>();
    }
    if (id.is_number_integer()) {
        return std::to_string(id.get<std::int64_t>());
    }
    return {};
}

struct OutlineVisit {
    const nlohmann::json* node;
    int depth;
    bool insideControl;
};

}  // namespace

PageOutline outlinePage(const nlohmann::json& axNodes, const std::string& snapshotId,
                        const PageFacts& facts) {
    PageOutline result;
    if (!axNodes.is_array() || axNodes.empty()) {
        return result;
    }
    std::unordered_map<std::string, const nlohmann::json*> byId;
    for (const auto& node : axNodes) {
        std::string id = outlineNodeId(outlineMember(node, "nodeId"));
        if (!id.empty()) {
            byId.emplace(std::move(id), &node);
        }
    }
    // The root is the first node without a parent that the tree knows.
    const nlohmann::json* root = nullptr;
    for (const auto& node : axNodes) {
        if (!byId.contains(outlineNodeId(outlineMember(node, "parentId")))) {
            root = &node;
            break;
        }
    }
    if (root == nullptr) {
        return result;
    }

    std::size_t lines = 0;
    int counter = 0;
    std::unordered_map<const nlohmann::json*, bool> seen;
    std::vector<OutlineVisit> stack{{root, 0, false}};
    while (!stack.empty()) {
        OutlineVisit visit = stack.back();
        stack.pop_back();
        if (seen[visit.node]) {
            continue;  // a malformed tree that names a node twice
        }
        seen[visit.node] = true;
        const nlohmann::json& node = *visit.node;
        const std::string role = outlineRole(node);
        int childDepth = visit.depth;
        bool childInsideControl = visit.insideControl;

        const bool control = role == "rootwebarea" || BrowserMapper::controls().contains(role);
        const bool text = role == "statictext";
        const bool skipped = role == "inlinetextbox" || (text && visit.insideControl);
        if (!skipped && !outlineFolded(node, role)) {
            const std::string name = outlineOneLine(outlineValueText(outlineMember(node, "name")));
            const auto backend = outlineBackendNode(node);
            const bool content = outlineContentRole(role) && !name.empty();
            std::string ref;
            if ((control || content) && backend) {
                ref = snapshotId + ":" + std::to_string(++counter);
                result.nodes[counter] = *backend;
            }
            if (control && !ref.empty()) {
                nlohmann::json states = nlohmann::json::object();
                const nlohmann::json& focused = outlineProperty(node, "focused");
                if ((focused.is_boolean() && focused.get<bool>()) ||
                    (role != "rootwebarea" && facts.focusedNode == backend)) {
                    states["focused"] = true;
                }
                const bool secret = facts.passwordNodes.contains(*backend);
                if (secret) {
                    states["protected"] = true;
                }
                const nlohmann::json& editable = outlineProperty(node, "editable");
                if (editable.is_string()) {
                    states["editable"] = editable.get<std::string>();
                }
                nlohmann::json entry{{"ref", ref}, {"role", role}, {"name", name}};
                entry["value"] =
                    secret ? std::string() : outlineValueText(outlineMember(node, "value"));
                entry["states"] = std::move(states);
                result.refs.push_back(std::move(entry));
            } else if (content && !ref.empty()) {
                result.contentRefs.push_back({{"ref", ref}, {"role", role}, {"name", name}});
            }
            if (lines < pageOutlineLineLimit && (!text || !name.empty())) {
                std::string line(static_cast<std::size_t>(visit.depth) * 2, ' ');
                line += "- " + role;
                if (!name.empty()) {
                    line += " " + outlineQuoted(name);
                }
                if (!ref.empty()) {
                    line += " [ref=" + ref + "]";
                }
                result.outline += line + "\n";
                ++lines;
            }
            childDepth = visit.depth + 1;
            childInsideControl = visit.insideControl || (control && role != "rootwebarea");
        }
        if (skipped) {
            continue;
        }
        const nlohmann::json& children = outlineMember(node, "childIds");
        if (!children.is_array()) {
            continue;
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            auto child = byId.find(outlineNodeId(*it));
            if (child != byId.end()) {
                stack.push_back({child->second, childDepth, childInsideControl});
            }
        }
    }
    return result;
}

}  // namespace tovin::driver
