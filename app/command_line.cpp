// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "resources/project.h"
#include "shell/settings.h"

namespace app {
namespace {

// The toolkit's options (every Qt program's, and those of its X11
// platform), and whether each takes a value. Qt reads them itself, with one
// dash or two; a value comes as the next argument or after "=".
struct ToolkitOption {
    std::string_view name;
    bool takesValue;
};

constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},  {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"display", true},   {"geometry", true},           {"title", true},         {"name", true},
    {"style", true},     {"stylesheet", true},         {"qmljsdebugger", true}, {"reverse", false},
    {"widgetcount", false}, {"nograb", false},         {"dograb", false},       {"sync", false},
};

const ToolkitOption* toolkitOption(std::string_view name) {
    for (const ToolkitOption& o : kToolkitOptions)
        if (o.name == name) return &o;
    return nullptr;
}

std::string usage() {
    return "Usage: tavrix [--help | --version] [Qt options such as -platform NAME or -display DISPLAY]\n";
}

std::string help() {
    return usage() +
           "\n"
           "Tavrix: Internet diagnostic tools in one small window. It opens its main\n"
           "window, which shows this machine's IP address and host names; each tool\n"
           "opens from there. It takes no other options: everything else is set in\n"
           "its windows and kept in its settings file.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n"
           "\n"
           "Settings file: $XDG_CONFIG_HOME/" +
           shell::kSettingsFileName + ", or ~/.config/" + shell::kSettingsFileName +
           "\n"
           "when XDG_CONFIG_HOME is not set or not an absolute path. It keeps the last\n"
           "values typed and the place of every window.\n"
           "\n"
           "Help pages: Help in the main window; manual page: man tavrix\n"
           "Web page: " +
           resources::kProjectPage + "\n";
}

std::string version() {
    return std::string("Tavrix ") + resources::kProjectVersion +
           "\n"
           "Copyright (C) The Tavrix developers\n"
           "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

int answer(std::FILE* out, std::FILE* err, const std::string& text) {
    std::fputs(text.c_str(), out);
    // A help text that did not arrive (a full disk, a closed pipe) is a
    // failure, not a silent success.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "tavrix: cannot write: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int misuse(std::FILE* err, const std::string& complaint) {
    std::fprintf(err, "tavrix: %s\n%sTry 'tavrix --help' for more.\n", complaint.c_str(), usage().c_str());
    return 2;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return answer(out, err, help());
        if (arg == "--version" || arg == "-v") return answer(out, err, version());
        if (arg.size() < 2 || arg[0] != '-') return misuse(err, "unexpected argument '" + std::string(arg) + "'");
        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool valueAttached = equals != std::string_view::npos;
        name = name.substr(0, equals);
        const ToolkitOption* option = toolkitOption(name);
        if (!option || (valueAttached && !option->takesValue))
            return misuse(err, "unknown option '" + std::string(arg) + "'");
        if (option->takesValue && !valueAttached && ++i == argc)
            return misuse(err, "option '" + std::string(arg) + "' needs a value");
    }
    return std::nullopt;
}

}  // namespace app
