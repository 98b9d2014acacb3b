"""The winget manifest of a download file: the three files of the
multi-file form (version, installer, default locale) of manifest schema
1.10.0, which package.py writes beside the download file it has made.

What they say is taken from what the package does, so that it is right by
construction:
  - PackageVersion: the product's four-part file version (Pictavo6.exe's);
  - AppsAndFeaturesEntries: the uninstall entry as the setup writes it:
    its key name "Pictavo 6" as the product code, DisplayName (the setup's
    string IDS_PRODUCT_NAME, read from the packed setup.exe), Publisher
    (the setup's kPublisherText) and DisplayVersion (three parts of the
    version, "6.01.02");
  - the switches of the setup's command line: "-s" (silent), "-passive"
    (silent with progress: the progress window alone), "-log" with
    <LOGPATH>, and "-instdir" with
    <INSTALLPATH> in a form that survives a path ending in a backslash
    (INSTALL_LOCATION below); winget runs an upgrade with the same
    switches, so there is no Upgrade switch;
  - ExpectedReturnCodes: the codes winget has a meaning for, from the one
    table of exit codes (exit_codes.py);
  - the elevation: the download file's own manifest asks for
    administrator rights, so Windows asks for them when winget starts it
    ("elevatesSelf");
  - InstallerSha256: the download file's as written (after signing), and
    InstallerUrl: the address given, else a placeholder, which the
    installer file says in a comment.
"""
import hashlib
import os
import shutil


from exit_codes import expected_return_codes

SCHEMA_VERSION = "1.10.0"
SCHEMA_URL = "https://aka.ms/winget-manifest.%s.1.10.0.schema.json"
PACKAGE_IDENTIFIER = "Quorvane.Pictavo6"
LOCALE = "en-US"
# The setup's kPublisherText (src/common/InstallNames.h), the uninstall
# entry's Publisher.
PUBLISHER = "Quorvane Technology LLC"
PUBLISHER_URL = "http://www.quorvane.com"
# The uninstall entry's key name and its DisplayName, both PTV_PRODUCT_NAME
# (src/common/InstallNames.h): the same in every language of the setup.
PRODUCT_CODE = "Pictavo 6"
DISPLAY_NAME = PRODUCT_CODE
LICENSE = "Proprietary"
COPYRIGHT = "Copyright Quorvane Technology LLC"
SHORT_DESCRIPTION = "Pictavo 6, the Windows desktop product of Quorvane Technology."
# What the download file's manifest asks Windows for, and how winget names
# it: a program that asks for administrator rights by itself.
ELEVATION = {"requireAdministrator": "elevatesSelf", "highestAvailable": "elevatesSelf"}
# The install folder: winget puts the path it was given in place of
# <INSTALLPATH> as it stands. In quotes, for a path with a blank; but a
# path that ends in a backslash would put that backslash before the
# closing quote, where the command line's rules make it a quote inside
# the value. "\." after the token keeps every backslash of the path away
# from the quote ("C:\Apps\X\" gives "C:\Apps\X\\.", "C:\Apps\X" gives
# "C:\Apps\X\."), and the setup makes the folder a full path, in which the
# "." and the repeated separator go: both name C:\Apps\X.
INSTALL_LOCATION = '-instdir "<INSTALLPATH>\\."'
SWITCHES = (
    ("Silent", "-s"),
    ("SilentWithProgress", "-passive"),
    ("InstallLocation", INSTALL_LOCATION),
    ("Log", '-log "<LOGPATH>"'),
)
INSTALL_MODES = ("interactive", "silent", "silentWithProgress")
# An address that cannot be anyone's (the reserved top-level domain
# ".invalid"), where none was given.
URL_PLACEHOLDER = "https://placeholder.invalid/Pictavo6Setup.exe"
PLACEHOLDER_NOTE = ("InstallerUrl is a placeholder: package.py was given no --installer-url. Put the address "
                    "that this download file is published at in its place before the manifest is used.")


def file_names(identifier=PACKAGE_IDENTIFIER):
    """The three files: version, installer, default locale."""
    return {"version": identifier + ".yaml", "installer": identifier + ".installer.yaml",
            "defaultLocale": "%s.locale.%s.yaml" % (identifier, LOCALE)}


def manifest_folder(download):
    """The folder of the manifest of a download file: beside it, named
    after it (build/Pictavo6Setup.exe: build/Pictavo6Setup.winget)."""
    return os.path.splitext(download)[0] + ".winget"


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest().upper()


def yaml_scalar(value):
    """A value as YAML: numbers plain, every text in single quotes (in
    which only the quote itself is doubled)."""
    if isinstance(value, int):
        return str(value)
    return "'%s'" % value.replace("'", "''")


def yaml_lines(value, indent=""):
    """The lines of a mapping or list in YAML's block form."""
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, (dict, list)):
                lines.append("%s%s:" % (indent, key))
                lines += yaml_lines(item, indent + "  ")
            else:
                lines.append("%s%s: %s" % (indent, key, yaml_scalar(item)))
    else:
        for item in value:
            if isinstance(item, dict):
                inner = yaml_lines(item, indent + "  ")
                lines.append(indent + "- " + inner[0][len(indent) + 2:])
                lines += inner[1:]
            else:
                lines.append("%s- %s" % (indent, yaml_scalar(item)))
    return lines


def yaml_file(kind, fields, comments=()):
    head = ["# Written by scripts/package/package.py with the download file.",
            *("# " + c for c in comments),
            "# yaml-language-server: $schema=" + SCHEMA_URL % kind.lower(), ""]
    return "\n".join(head + yaml_lines(fields)) + "\n"


def manifests(version, display_name, sha256, url, elevation_level):
    """{kind: (fields, comments)} of the three files."""
    package_version = "%d.%d.%d.%d" % version
    common = {"PackageIdentifier": PACKAGE_IDENTIFIER, "PackageVersion": package_version}
    installer = {
        "Architecture": "x86",
        "InstallerUrl": url or URL_PLACEHOLDER,
        "InstallerSha256": sha256,
    }
    installer_fields = dict(common, **{
        "InstallerType": "exe",
        "Scope": "machine",
        "InstallModes": list(INSTALL_MODES),
        "InstallerSwitches": dict(SWITCHES),
        "ExpectedReturnCodes": [{"InstallerReturnCode": code, "ReturnResponse": response}
                                for code, response in expected_return_codes()],
        "UpgradeBehavior": "install",
        "ElevationRequirement": ELEVATION[elevation_level],
        "AppsAndFeaturesEntries": [{
            "DisplayName": display_name,
            "Publisher": PUBLISHER,
            "DisplayVersion": "%d.%02d.%02d" % version[:3],
            "ProductCode": PRODUCT_CODE,
        }],
        "Installers": [installer],
        "ManifestType": "installer",
        "ManifestVersion": SCHEMA_VERSION,
    })
    return {
        "version": (dict(common, DefaultLocale=LOCALE, ManifestType="version", ManifestVersion=SCHEMA_VERSION), ()),
        "installer": (installer_fields, () if url else (PLACEHOLDER_NOTE,)),
        "defaultLocale": (dict(common, **{
            "PackageLocale": LOCALE,
            "Publisher": PUBLISHER,
            "PublisherUrl": PUBLISHER_URL,
            "PackageName": display_name,
            "License": LICENSE,
            "Copyright": COPYRIGHT,
            "ShortDescription": SHORT_DESCRIPTION,
            "ManifestType": "defaultLocale",
            "ManifestVersion": SCHEMA_VERSION,
        }), ()),
    }


def write_manifest(download, version, url, elevation_level):
    """Writes the manifest of the download file into its folder
    (manifest_folder), replacing an earlier one only once the new one is
    complete. Returns the folder."""
    display_name = DISPLAY_NAME
    folder = manifest_folder(download)
    work = folder + ".new"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    names = file_names()
    for kind, (fields, comments) in manifests(version, display_name, sha256_of(download), url,
                                              elevation_level).items():
        with open(os.path.join(work, names[kind]), "w", encoding="utf-8", newline="\n") as f:
            f.write(yaml_file(kind, fields, comments))
    if os.path.isdir(folder):
        old = folder + ".old"
        shutil.rmtree(old, ignore_errors=True)
        os.replace(folder, old)
        os.replace(work, folder)
        shutil.rmtree(old)
    else:
        os.replace(work, folder)
    return folder
