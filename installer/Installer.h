#pragma once
// The installer: a program without a window of its own that talks to the user only through
// message boxes. Run with any argument from the unpacked distribution folder, it records that
// folder as the installation directory, offers the menu links, offers to install the screen saver
// (asking whether the computer dials to reach the network) and opens the read-me. Run without an
// argument it removes the screen saver, the population file and the links after asking.

#include <string_view>

namespace quorvane {

namespace installer {

// Every box carries this caption.
inline constexpr const char* caption = "Quorvane 3.14";

// The menu and the saver's place as each platform has them: the Start Menu and the Display
// Properties dialog on Windows; the desktop's applications menu here, where no such dialog
// exists and the saver hosts take the program as the read-me says.
#if defined(_WIN32)
inline constexpr const char* addToStartMenuQuestion =
    "Would you like to add Quorvane to the Start Menu?";
inline constexpr const char* addToStartMenuFailed = "Unable to add Quorvane to the Start Menu!";
inline constexpr const char* saverInstalled =
    "The screen saver is now available for selection in the Display Properties dialog.";
#else
inline constexpr const char* addToStartMenuQuestion =
    "Would you like to add Quorvane to the applications menu?";
inline constexpr const char* addToStartMenuFailed =
    "Unable to add Quorvane to the applications menu!";
inline constexpr const char* saverInstalled =
    "The screen saver is now installed. Readme.txt says how to choose it in XScreenSaver.";
#endif
// The two texts that start with a blank have always done so.
inline constexpr const char* installSaverQuestion =
    " Would you like to install the Quorvane screen saver too?";
inline constexpr const char* dialQuestion = "Does your computer dial to access the network?";
inline constexpr const char* saverInstallFailed = "The screen saver installation failed.";
// Said when installing again from the same folder, whose saver the first installation moved away.
inline constexpr const char* saverAlreadyInstalled =
    "The screen saver is already installed and up to date.";
inline constexpr const char* removeQuestion =
    " Would you like to REMOVE the Quorvane 3.1 Screen Saver?";
inline constexpr const char* removed =
    "The screen saver and links have been removed.\nNow you can delete the Quorvane directory.";
// Removal that left something behind says what, one file to a line between the two.
inline constexpr const char* notRemovedFirst = "These could not be removed:\n\n";
inline constexpr const char* notRemovedLast =
    "\n\nRun the installer again as an administrator to remove them.";
// The entry in the operating system's list of installed programs (Settings > Apps on Windows).
inline constexpr const char* appsEntryName = "Quorvane 3.14";
inline constexpr const char* appsEntryVersion = "3.14";
inline constexpr const char* appsEntryPublisher = "Quorvane";
inline constexpr const char* appsEntryItem = "the entry in the list of installed programs";

// Biot files (".biot") open in a watching window with the biot added; the installer ties
// them to the program for the user who installs it (Windows: HKEY_CURRENT_USER\Software\Classes).
inline constexpr const char* biotFileExtension = ".biot";
inline constexpr const char* biotFileProgId = "Quorvane.Biot";
inline constexpr const char* biotFileDescription = "Quorvane biot";
inline constexpr const char* biotFileContentType = "application/x-quorvane-biot";
inline constexpr const char* biotFileArguments = "--window --add-biot";
inline constexpr const char* biotFileTypeItem = "the file type of biot files (.biot)";

// File names in their Windows form; platformFileName gives this platform's form.
inline constexpr std::string_view distributionSaverName = "\\Quorvane 3,1.scr";
inline constexpr std::string_view longSaverName = "\\Quorvane 3,1.scr";
inline constexpr std::string_view shortSaverName = "\\Quor31.scr";
inline constexpr std::string_view populationFileName = "\\quor31.dat";
// A population file that loaded only in part is kept aside beside it under this ending.
inline constexpr std::string_view keptAsideEnding = ".bad";
// Looked for in the current directory, and opened there in the platform's text viewer
// ("notepad.exe Readme.txt" on Windows, xdg-open elsewhere).
inline constexpr const char* readmeFileName = "Readme.txt";
// The program whose icon the list of installed programs shows.
inline constexpr std::string_view programFileName = "\\Quor31.exe";

enum class Mode { Install, Remove };

// Any argument after the program name installs, even an empty one; none removes.
[[nodiscard]] Mode modeFromArguments(int argc);

// The screen saver's name in the system directory: the long name except on the platforms that
// take short names only.
[[nodiscard]] std::string_view saverFileName(bool longNamePlatform);

// Runs one mode against the current directory, the system directory, the programs folder and the
// installation key, asking through the installed message box backend. The result is always 0.
int runInstaller(Mode mode);

} // namespace installer

} // namespace quorvane
