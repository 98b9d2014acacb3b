// The options of the command line, in one table: the text of each and how
// it is matched. Start-up (the mode, "-s", "-log"), the setup run (the
// installation's options, and which words may follow the folder of
// "-instdir") and the uninstaller's command line for its clean-up copy
// all go by it.
#pragma once

enum class Option {
    Install,         // argument 1: install mode, whatever the file's name
    CleanUp,         // argument 1 of the clean-up copy, then the uninstaller's full path
    Silent,          // anywhere: no wizard, no questions, no web page
    SilentSlash,     // after argument 1 of install mode: no question about the product's running copies
    Log,             // anywhere, then a file: the diagnostics log
    InstallDir,      // then a folder: the install folder
    RunAfter,        // start the product after the installation
    AllUsers,        // shortcuts and settings for every user
    AutoStart,       // start the product when the user logs on
    NoDesktopIcon,   // no shortcut on the desktop
    Language,        // anywhere, then a language tag: the language of the run (common/Language.h)
};

struct OptionRow {
    Option option;
    const char* text;
    bool bAnyCase;   // matched in any letter case; else exactly
};

// In the order of the enumeration.
inline constexpr OptionRow kOptionTable[] = {
    {Option::Install, "-install", true},
    {Option::CleanUp, "-delself", false},
    {Option::Silent, "-s", true},
    {Option::SilentSlash, "/s", true},
    {Option::Log, "-log", true},
    {Option::InstallDir, "-instdir", false},
    {Option::RunAfter, "-runafter", true},
    {Option::AllUsers, "-allusers", true},
    {Option::AutoStart, "-autostart", true},
    {Option::NoDesktopIcon, "-nodeskico", true},
    {Option::Language, "-lang", true},
};

// The value of the first "-lang" of the command line that a value follows,
// or null.
const char* RequestedLanguage();

// The option's text, as the program writes it.
const char* OptionText(Option option);
// True when the word of the command line is that option, matched as the
// table says.
bool IsOption(const char* pszWord, Option option);
// True when the word is the text of any option, in any case: what may not
// stand as the value of an option that takes one.
bool IsOptionWord(const char* pszWord);
