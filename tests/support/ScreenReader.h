// What a screen reader reads of a program over the accessibility bus
// (AT-SPI): the bus the session bus names (org.a11y.Bus), the registry's
// applications, and one's tree of accessible objects with their role, name,
// text and states, read as any assistive technology reads them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class ScreenReader {
public:
    // Switches the session's accessibility on, as a screen reader does when
    // it starts (programs then register with the registry); false when the
    // session bus has no accessibility bus to start.
    static bool SwitchOn(const std::string& sessionBusAddress);

    // Reads through the session bus at this address.
    explicit ScreenReader(const std::string& sessionBusAddress);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Whether the accessibility bus could be reached.
    bool ok() const { return !a11yAddress_.empty(); }

    struct Node {
        std::string role;  // the name of its AT-SPI role ("push button", "frame", ...)
        std::string name;
        std::string text;                 // what its text interface reads, if it has one
        std::vector<std::string> states;  // "focused", "enabled", "showing", ...
        int depth = 0;
        bool has(const std::string& state) const;
    };

    // Whether the registry of the accessibility bus answers.
    bool RegistryAnswers();
    // The tree of the application of one of these processes (depth first,
    // the application itself at depth 0); empty when none is registered.
    std::vector<Node> Tree(const std::vector<long>& pids);

    // The first object of that role and name in a tree, or none.
    static const Node* Find(const std::vector<Node>& tree, const std::string& role, const std::string& name);
    // A tree as text, an object a line, for a test's message.
    static std::string Show(const std::vector<Node>& tree);

private:
    std::string name_;
    std::string a11yAddress_;
};

}  // namespace testsupport
