#include "platform/system/ShellLink.h"

#include "platform/system/FileOperations.h"
#include "platform/system/System.h"

#include <cctype>
#include <cstdint>

namespace quorvane {

namespace platform::system {

namespace {

// Entries and menu files are the user's own: readable by the desktop, not by everyone.
constexpr uint32_t entryFileMode = 0644;
constexpr uint32_t entryFolderMode = 0700;

// Text a desktop entry can hold: UTF-8 without control characters (a line break would end the
// value and start a key of someone else's choosing).
bool isWritableText(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                return false;
            }
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t codePoint = 0;
        uint32_t smallest = 0; // a longer form than needed is not UTF-8
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1Fu;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0Fu;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i <= extra) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // U+0080..U+009F are control characters too.
        if (codePoint < smallest || codePoint < 0xA0 || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// The escapes of a string value: a backslash doubled, a leading blank kept as "\s" (readers drop
// blanks at the start of a value).
std::string escapedValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == ' ' && out.empty()) {
            out += "\\s";
        } else {
            out += c;
        }
    }
    return out;
}

bool needsQuotes(std::string_view argument) {
    return argument.empty() ||
           argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// One argument of an Exec line before the string escapes: quoted where it holds a reserved
// character, with ", `, $ and \ escaped inside the quotes; % doubled, since %x is a field code.
std::string execArgument(std::string_view argument) {
    std::string out;
    bool quoted = needsQuotes(argument);
    if (quoted) {
        out += '"';
    }
    for (char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        if (c == '%') {
            out += '%';
        }
        out += c;
    }
    if (quoted) {
        out += '"';
    }
    return out;
}

std::optional<std::string> execLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!isWritableText(argument)) {
            return std::nullopt;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += execArgument(argument);
    }
    // The string escapes come on top of the quoting: "a\b" is written "a\\\\b".
    return escapedValue(line);
}

bool isWord(std::string_view text, std::string_view alsoAllowed) {
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            alsoAllowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

void addLine(std::string& text, std::string_view key, std::string_view value) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
}

std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// "Quorvane 3.1" gives "quorvane-3.1": the name of the folder's menu files.
std::string menuFileStem(std::string_view folderName) {
    std::string stem;
    for (char c : folderName) {
        auto byte = static_cast<unsigned char>(c);
        stem += std::isalnum(byte) || c == '.' || c == '_' ? static_cast<char>(std::tolower(byte))
                                                           : '-';
    }
    return stem;
}

bool isFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && isWritableText(name);
}

std::string withFolder(std::string base, std::string_view rest) {
    if (base.empty()) {
        return {};
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base + std::string(rest);
}

bool writeInFolder(const std::string& path, std::string_view text) {
    size_t slash = path.rfind('/');
    return slash != std::string::npos && slash > 0 &&
           createDirectories(path.substr(0, slash), entryFolderMode) &&
           writeFileReplacing(path, text, entryFileMode);
}

} // namespace

std::optional<std::string> desktopEntryText(const ShellLink& link) {
    for (std::string_view field :
         {std::string_view(link.name), std::string_view(link.comment),
          std::string_view(link.target), std::string_view(link.workingDirectory),
          std::string_view(link.icon)}) {
        if (!isWritableText(field)) {
            return std::nullopt;
        }
    }
    if (link.name.empty() || link.target.empty() || link.target.front() != '/' ||
        !isWord(link.categories, ";-")) {
        return std::nullopt;
    }
    std::vector<std::string> command;
    switch (link.kind) {
    case LinkTarget::Program:
        command = {link.target};
        break;
    case LinkTarget::Document:
        command = {"xdg-open", link.target};
        break;
    }
    std::optional<std::string> exec = execLine(command);
    if (!exec) {
        return std::nullopt;
    }

    std::string text = "[Desktop Entry]\n";
    addLine(text, "Type", "Application");
    addLine(text, "Name", escapedValue(link.name));
    if (!link.comment.empty()) {
        addLine(text, "Comment", escapedValue(link.comment));
    }
    addLine(text, "Exec", *exec);
    if (link.kind == LinkTarget::Document) {
        // Menus leave the entry out where there is no viewer to open the document with.
        addLine(text, "TryExec", "xdg-open");
    }
    if (!link.workingDirectory.empty()) {
        addLine(text, "Path", escapedValue(link.workingDirectory));
    }
    if (!link.icon.empty()) {
        addLine(text, "Icon", escapedValue(link.icon));
    }
    addLine(text, "Terminal", "false");
    if (!link.categories.empty()) {
        addLine(text, "Categories", link.categories);
    }
    if (link.action) {
        const LinkAction& action = *link.action;
        if (action.id.empty() || !isWord(action.id, "-") || action.name.empty() ||
            !isWritableText(action.name)) {
            return std::nullopt;
        }
        std::vector<std::string> actionCommand = command;
        actionCommand.insert(actionCommand.end(), action.arguments.begin(), action.arguments.end());
        std::optional<std::string> actionExec = execLine(actionCommand);
        if (!actionExec) {
            return std::nullopt;
        }
        addLine(text, "Actions", action.id + ";");
        text += "\n[Desktop Action " + action.id + "]\n";
        addLine(text, "Name", escapedValue(action.name));
        addLine(text, "Exec", *actionExec);
    }
    return text;
}

bool saveShellLink(const ShellLink& link, const std::string& file) {
    std::optional<std::string> text = desktopEntryText(link);
    return text && writeFileReplacing(file, *text, entryFileMode);
}

std::string desktopFileId(std::string_view pathBelowProgramsFolder) {
    std::string id(pathBelowProgramsFolder);
    for (char& c : id) {
        if (c == '/') {
            c = '-';
        }
    }
    return id;
}

std::string menuDirectoryEntryPath(const std::string& folderName) {
    return withFolder(dataHome(), "desktop-directories/" + menuFileStem(folderName) + ".directory");
}

std::string menuMergeFilePath(const std::string& folderName) {
    return withFolder(configHome(),
                      "menus/applications-merged/" + menuFileStem(folderName) + ".menu");
}

bool registerMenuFolder(const std::string& folderName, std::string_view icon,
                        const std::vector<std::string>& entryFiles) {
    std::string directoryEntry = menuDirectoryEntryPath(folderName);
    std::string mergeFile = menuMergeFilePath(folderName);
    if (!isFolderName(folderName) || !isWritableText(icon) || directoryEntry.empty() ||
        mergeFile.empty()) {
        return false;
    }
    std::string entry = "[Desktop Entry]\n";
    addLine(entry, "Type", "Directory");
    addLine(entry, "Name", escapedValue(folderName));
    if (!icon.empty()) {
        addLine(entry, "Icon", escapedValue(icon));
    }

    std::string menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                       "<Menu>\n"
                       "  <Name>Applications</Name>\n"
                       "  <Menu>\n";
    menu += "    <Name>" + xmlEscaped(folderName) + "</Name>\n";
    menu += "    <Directory>" + menuFileStem(folderName) + ".directory</Directory>\n";
    menu += "    <Include>\n";
    for (const std::string& file : entryFiles) {
        if (!isFolderName(file)) {
            return false;
        }
        menu += "      <Filename>" + xmlEscaped(desktopFileId(folderName + "/" + file)) +
                "</Filename>\n";
    }
    menu += "    </Include>\n"
            "  </Menu>\n"
            "</Menu>\n";
    return writeInFolder(directoryEntry, entry) && writeInFolder(mergeFile, menu);
}

void unregisterMenuFolder(const std::string& folderName) {
    if (!isFolderName(folderName)) {
        return;
    }
    deleteFile(menuMergeFilePath(folderName));
    deleteFile(menuDirectoryEntryPath(folderName));
}

} // namespace platform::system

} // namespace quorvane
