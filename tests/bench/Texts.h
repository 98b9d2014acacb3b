// The program's message and page texts that tests compare, each spelled
// once (the string table's texts as they stand, typos included); the
// resources test checks them against the string table by id.
#pragma once

namespace bench::texts {

inline constexpr char kSetupCaption[] = "Pictavo Setup";
inline constexpr char kAborted[] =
    "Setup of Pictavo aborted. Please close other instances of Pictavo manually, saving any editing work you "
    "have done in them, then restart this setup program.";
inline constexpr char kConfirmUninstall[] = "This will completely uninstall Pictavo 6.\nDo you want to continue?";
inline constexpr char kCancelQuestion[] = "Do you really want to cancel Pictavo setup?";
inline constexpr char kInvalidFolder[] =
    "You have entered and invalid folder name. Please correct.\nIf you want to create a new folder, select "
    "its parent folder in the list and click \"Make New Foilder\" button.";
inline constexpr char kOldVersionFolder[] =
    "Pictavo ver. 6 can not be installed into the same folder where the old version 4 or 5 is installed. "
    "Please select a different folder.";
// The first sentence, then the whole text with the maker's address.
inline constexpr char kDamagedSetupStart[] = "This setup files are damaged, installation aborted.";
inline constexpr char kDamagedSetup[] =
    "This setup files are damaged, installation aborted.\n\nPlease download the product again from "
    "http://www.quorvane.com and re-try the setup.";
inline constexpr char kPreviousCopyNote[] =
    "This folder already contains a previous copy of Pictavo 6. To upgrade or re-install that copy, please "
    "do not change the destination folder.";
inline constexpr char kUninstalled[] = "Pictavo 6 has been completely uninstalled from this computer.";
inline constexpr char kGroupTooShort[] = "Error: Please enter a valid group name, minimum 3 letters";
inline constexpr char kGroupIsStartup[] =
    "Error: Can not install shortcuts into this group, please select a different name.";
// Texts of the pages' templates.
inline constexpr char kFolderHint[] = "To install into a different folder, Click Browse, and select another one.";
inline constexpr char kReadyText[] = "You are now ready to install Pictavo.";

}  // namespace bench::texts
