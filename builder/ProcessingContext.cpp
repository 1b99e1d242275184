/*
 * Holds and fills the state of one package build. SetProgramFolder only names the work folders
 * under the program's folder. PrepareWorkFiles then makes "temp", "AbsBlfTemp" and the empty store
 * file, and records that it ran, so that RemoveWorkFolders deletes folders only for a run that
 * made them. ProcessBLF parses a layout file into the parser and copies its descriptor, settings,
 * path and text into the context. An older-format file is first converted into a copy in
 * "AbsBlfTemp".
 */
#include "builder/ProcessingContext.h"

#include "builder/OldBlfConvert.h"
#include "builder/VirtualFileStore.h"
#include "common/FileUtils.h"
#include "common/Print.h"
#include "common/ProcessorPlatforms.h"
#include "common/ZorlixException.h"
#include "common/platform/Console.h"
#include "common/platform/FileSystem.h"
#include "common/platform/Path.h"
#include "timlib/BlfParseFlow.h"

CProcessingContext::CProcessingContext()
{
    Reset();
    m_PlatformType = kUnknownPlatformType;
    m_bWebUpgrade = 0;
}

void CProcessingContext::SetProgramFolder(const std::wstring& folder)
{
    m_ProgramFolder = folder;
    m_TempFolder = platform::JoinPath(m_ProgramFolder, L"temp");
    m_AbsBlfTempFolder = platform::JoinPath(m_ProgramFolder, L"AbsBlfTemp");
    m_TempSplitFolder = platform::JoinPath(m_ProgramFolder, L"TempSplit");
}

bool CProcessingContext::PrepareWorkFiles(bool report)
{
    // Each folder reports its own failure, once, where the run stops.
    m_bWorkFoldersMade = true;
    // The made flag is set before any folder is tried, so a run that made "temp" and then failed
    // still has RemoveWorkFolders delete it. "temp" comes first: when it fails, "AbsBlfTemp" is
    // never tried, and "TempSplit" is never made here.
    for (const std::wstring* folder : {&m_TempFolder, &m_AbsBlfTempFolder}) {
        if (!CreateWorkFolder(*folder, report)) {
            return false;
        }
    }
    // Creates the empty store file; the first write opens it again.
    if (!g_VirtualFileStore.Open(m_TempFolder.c_str(), L"wb")) {
        if (report) {
            ReportWorkFileNotMade(g_VirtualFileStore.StorePath());
        }
        return false;
    }
    g_VirtualFileStore.CloseStream();
    return true;
}

void CProcessingContext::RemoveWorkFolders()
{
    for (std::wstring* folder : {&m_AbsBlfTempFolder, &m_TempFolder, &m_TempSplitFolder}) {
        // A run that never made them leaves the folders of the build that
        // may be working there.
        if (m_bWorkFoldersMade && !folder->empty() && platform::Exists(*folder) && !DeleteTempFolder(*folder)) {
            platform::Print(L"DeleteTempFolder failed\n");
        }
        // Once: by the time the process ends, the folders may be those of
        // the next run.
        folder->clear();
    }
}

CProcessingContext::~CProcessingContext()
{
    // After RemoveWorkFolders has already run, the names are empty, so nothing is deleted a second
    // time.
    RemoveWorkFolders();
    Reset();
}

void CProcessingContext::Reset()
{
    m_PlatformType = kUnknownPlatformType;
    m_bWebUpgrade = 0;
    m_TimDescriptor.Reset();
    m_OldBlfTimDescriptor.Reset();
    m_BlfPath.clear();
    m_LayoutText.reset();
}

bool CProcessingContext::ProcessBLF(const std::wstring& blfPath)
{
    platform::Print(L"\nProcessBLF.....\n");
    std::wstring absolutePath = blfPath;
    if (!SetAbsolutePath(absolutePath)) {
        throw CZorlixexception(L"SetAbsolutePath failed ");
    }
    if (!platform::Exists(absolutePath)) {
        MessageBoxPrintf(L" file \"%s\" is not exist!\n", absolutePath);
        return false;
    }
    m_BlfParser.UseText(nullptr);
    m_LayoutText = layout::LayoutText::Read(absolutePath);
    m_BlfParser.UseText(m_LayoutText);
    // A detection failure throws rather than returning false, so callers reach it through their
    // exception handlers.
    if (!GetPlatFormType(m_PlatformType, m_BlfParser, absolutePath)) {
        PrintLog(L"GetPlatFormType failed in blf %s\n", absolutePath);
        throw CZorlixexception(L"GetPlatFormType failed");
    }

    if (m_PlatformType == kUnknownPlatformType) {
        PrintLog(L"\nUnknown PlatformType.....\n");
        return false;
    }
    if (m_PlatformType == kOldFormatPlatformType) {
        // The absolute path: the copy's image paths start from this file's
        // folder, which a relative path would not name.
        std::wstring fileName = absolutePath;
        StripPathToFileName(fileName);
        // Example: "/a/b/x.blf" gives "<AbsBlfTemp>/Cvt_x.blf", which needs PrepareWorkFiles to
        // have made that folder.
        m_CvtBlfPath = platform::JoinPath(m_AbsBlfTempFolder, L"Cvt_" + fileName);
        OldBlfContext conversion{m_BlfParser,          m_FlashSettings,   m_OldBlfTimDescriptor,
                                 m_FlasherSettingsPath, m_NumberOfBlocks0, m_StartAddress0,
                                 m_CvtBlfPath,          m_ProgramFolder};
        if (!ConvertAndParseOldBlf(conversion, absolutePath, m_bWebUpgrade)) {
            return false;
        }
    } else if (!ParseBlfFile(absolutePath, m_BlfParser, m_bWebUpgrade)) {
        PrintLog(L"Parse blf failed:%s\n", absolutePath);
        return false;
    }
    // Taken from the parser in both branches; for an older-format file this is the parse of the
    // converted copy.
    m_TimDescriptor = m_BlfParser.m_TimDescriptor;
    m_FlashSettings = m_BlfParser.m_FlashSettings;
    m_BlfPath = m_BlfParser.m_BlfPath;
    m_LayoutText = m_BlfParser.HeldText();
    platform::Print(L"\nProcessBLF return.....\n");

    // The platform is read again from the parser once it has parsed the file.
    m_PlatformType = m_BlfParser.m_PlatformType;
    // When Flash_Family cannot be mapped, the result is false, but the descriptor, settings, path
    // and text copied above stay in the context.
    if (!GetFlashType(m_FlashSettings.Flash_Family, m_FlashType)) {
        PrintLog(L"Get flash type failed.\n");
        return false;
    }
    platform::Print(L"\nProcessBLF return.....\n");
    return true;
}
