// The program group's name: how the installation and the program group
// page read the name that the person (or an earlier install log) gives,
// and which names cannot be the group.
#pragma once
#include "framework/String.h"

// The group name as the installation uses it, and as the program group
// page checks it: every slash becomes a backslash, then blanks, tabs, line
// ends and backslashes at either end go.
CString NormalizeGroupName(const char* pszName);

// Why a group name cannot be the program group.
enum class GroupRefusal {
    kNone,
    kNamesDevice,   // a component names a device (PathNamesDevice, common/Paths.h): no folder can bear it
    kMisplaced,     // no folder of its own below the Programs folder, or a Startup folder
};

// Why a group name, as NormalizeGroupName returns it, cannot be the
// program group, or kNone. kNamesDevice: a component of the name is a
// device's ("NUL", "Tools\CON", "com1.txt"; names that merely contain one,
// such as "Console", are ordinary). kMisplaced: the group's shortcuts would
// go into no folder of its own below the Programs folder, or into a folder
// named like the current user's or the all-users' Startup folder (the last
// component of either path), the folder being read as the system reads a
// path: empty components go, each component loses its trailing dots and
// blanks, and a component of dots and blanks alone ("." is the folder
// above it, ".." climbs) or with a colon (a drive or a stream) names no
// folder of its own; nor does an empty name. The program group page
// refuses such a name, saying why; the installation puts the group under
// the default name instead (GroupToMake), and logs it.
GroupRefusal GroupNameRefusal(const char* pszNormalizedName);

// Why the group is refused, in words for the diagnostics log; empty for
// kNone.
const char* GroupRefusalReason(GroupRefusal refusal);

// The group that an installation makes of the chosen name: the name
// normalised, or the default group for a name that the program group page
// would refuse (a silent run takes the group from an earlier install log,
// which it has not checked), which the diagnostics log says.
CString GroupToMake(const char* pszChosen);
