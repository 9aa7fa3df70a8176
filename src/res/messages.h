#pragma once
// The program's texts: message boxes, captions and report formats, exactly
// as users see them.
#include "quillet/version.h"

namespace quillet::text {

// Captions.
inline constexpr const char* kCaptionError = "Error";
inline constexpr const char* kCaptionWarning = "Warring";
inline constexpr const char* kCaptionQuestion = "問い合わせ";
inline constexpr const char* kCaptionDone = "完了";
inline constexpr const char* kCaptionRun = "実行";

// Loading a drive.
inline constexpr const char* kOpenDriveFailed = "物理ドライブのオープンに失敗しました。";
inline constexpr const char* kDriveInfoFailed = "物理ドライブ情報取得に失敗しました。";
inline constexpr const char* kUnsupportedSectorSize = "サポートされないセクタサイズです。";
inline constexpr const char* kReadSector0Failed = "セクタ0の読み込みに失敗しました。";
inline constexpr const char* kSector0Invalid = "セクタ0のデータが不正です。";
inline constexpr const char* kSeekReadFailed = "読み込み位置の移動に失敗しました。";
inline constexpr const char* kReadGptFailed = "GPTの読み込みに失敗しました。";
inline constexpr const char* kUnknownPartition = "不明なパーティション。";
inline constexpr const char* kGptCrcInvalid = "GPTのCRCが不正です。";
inline constexpr const char* kUnsupportedPartition = "未サポートのパーティションです。";
inline constexpr const char* kReadGptEntriesFailed = "GPTパーティションの読み込みに失敗しました。";
inline constexpr const char* kGptEntriesCrcInvalid = "GPTパーティションのCRCが不正です。";
// Appended to kOpenDriveFailed when no drive at all opened: what was tried.
inline constexpr const char* kDevicesTried = "\n試したデバイス: %s";
inline constexpr const char* kNoDevicesFound = "\nディスクが見つかりませんでした。";

// The backup GPT, checked after a load (a line on standard error).
inline constexpr const char* kBackupGptMissing = "バックアップGPTが見つかりません。";
inline constexpr const char* kBackupGptCrcInvalid = "バックアップGPTのCRCが不正です。";
inline constexpr const char* kBackupGptDiffers = "バックアップGPTがプライマリGPTと一致しません。";
inline constexpr const char* kBackupGptUnreadable = "バックアップGPTの読み込みに失敗しました。";

// A primary GPT that fails its checks while the backup at the last LBA is
// valid, and the repair of either copy from the other (`quillet-cli repair`,
// and the tidy before it plans).
inline constexpr const char* kPrimaryBrokenBackupValid =
    "プライマリGPTは壊れていますが、ディスクの末尾のバックアップGPTは正常です。"
    "quillet-cli repair（または整理）でバックアップGPTからプライマリGPTを作り直せます。";
// The same when the valid backup stands before the last LBA (a drive that grew).
inline constexpr const char* kPrimaryBrokenBackupBeforeEndValid =
    "プライマリGPTは壊れていますが、LBA %llu のバックアップGPTは正常です。"
    "quillet-cli repair（または整理）で、その表をディスクの末尾に書いてからプライマリGPTを作り直せます。";
// The same two in the dialog, whose 整理 rebuilds the primary before it plans.
inline constexpr const char* kPrimaryBrokenBackupValidTidy =
    "プライマリGPTは壊れていますが、ディスクの末尾のバックアップGPTは正常です。"
    "整理は、まずバックアップGPTからプライマリGPTを作り直します。";
inline constexpr const char* kPrimaryBrokenBackupBeforeEndValidTidy =
    "プライマリGPTは壊れていますが、LBA %llu のバックアップGPTは正常です。"
    "整理は、まずその表をディスクの末尾に書いてからプライマリGPTを作り直します。";
// In the dialog's notice: the report lists the backup's table, as the drive
// will read once its primary is rebuilt.
inline constexpr const char* kReportFromBackupNotice =
    "ステータスのパーティションは、バックアップGPTから読んだものです。";
inline constexpr const char* kAskRebuildPrimary =
    "プライマリGPTが壊れています。ディスクの末尾のバックアップGPTからプライマリGPTを作り直しますか？";
// The same when the valid backup stands before the last LBA (a drive that grew).
inline constexpr const char* kAskRebuildPrimaryBackupBeforeEnd =
    "プライマリGPTが壊れています。LBA %llu のバックアップGPTの表を先にディスクの末尾に書いてから、"
    "プライマリGPTを作り直しますか？";
inline constexpr const char* kRepairPlanPrimary =
    "プライマリGPT (LBA 1-%llu) をバックアップGPT (LBA %llu) から作り直します。";
// Said before kRepairPlanPrimary when the valid backup is not at the last LBA.
inline constexpr const char* kRepairPlanBackupToEnd =
    "バックアップGPT (LBA %llu) の表を、先にディスクの末尾 (LBA %llu-%llu) に書きます。";
inline constexpr const char* kRepairPlanBackup = "バックアップGPT (LBA %llu-%llu) をプライマリGPTから書き直します。";
inline constexpr const char* kConfirmRepair = "GPTを修復しますか？";
inline constexpr const char* kPrimaryRebuilt = "バックアップGPTからプライマリGPTを作り直しました。";
inline constexpr const char* kBackupRewritten = "バックアップGPTをプライマリGPTから書き直しました。";
inline constexpr const char* kNothingToRepair = "修復の必要はありません。";
inline constexpr const char* kRepairNoValidCopy = "プライマリGPTもバックアップGPTも壊れているため、修復できません。";
inline constexpr const char* kRepairBackupPlaceInvalid =
    "プライマリGPTが示すバックアップGPTの位置が正しくないため、バックアップGPTを書き直せません。";

// The tidy.
inline constexpr const char* kNoBootSector = "BOOTセクタが読み込まれていません!。";
inline constexpr const char* kMarginInvalid = "設定値が正しくありません。";
inline constexpr const char* kConfirmTidy = "本当に実行しますか？";
// Asked before the confirmation when the backup GPT is not at the drive's end.
inline constexpr const char* kTidyDone = "整理終了\nリブートしないと変更は反映されません。";
inline constexpr const char* kRestartPc = "PCを再起動してください。";
inline constexpr const char* kOpenForWriteFailed = "ドライブのオープンに失敗しました。";
inline constexpr const char* kDriveInUse = "パーティションが使用中のため整理できません。";
// What uses the drive, a line each behind kDriveInUse: the device (a disk,
// a partition, a loop device over the drive's bytes) and its mount point,
// swap, or the device that holds it (device mapper, RAID, LVM).
inline constexpr const char* kDriveMountedAt = "%s は %s にマウントされています。";
inline constexpr const char* kDriveUsedAsSwap = "%s はスワップとして使われています。";
inline constexpr const char* kDriveHeldBy = "%s は %s が使っています。";
// Loop devices stacked on the drive deeper than any real set-up: not all
// of them could be looked at, so the drive counts as in use.
inline constexpr const char* kLoopStackTooDeep = "ループデバイスが深く重なりすぎていて、すべてを確認できません。";
// Two partitions share one unique GUID (a clone's table copied into itself, a
// hand-made entry): a line each names the pair with kDuplicateUniqueGuid.
inline constexpr const char* kTidyDuplicateGuids = "一意GUIDが同じパーティションがあるため整理できません。";
inline constexpr const char* kDuplicateUniqueGuid = "パーティション %d「%s」と %d「%s」の一意GUIDが同じです（%s）。";
// The mount table does not read, so nobody can tell whether the drive is in use.
inline constexpr const char* kDriveUseUnknown = "ドライブが使用中かどうかを確認できないため整理できません。\n%s";
// A loop device (named by %s) whose backing file this user cannot tell, on a
// file system that may hold the drive's file; the path and the system's
// reason follow on the next line.
inline constexpr const char* kLoopBackingUnknown =
    "ループデバイス %s がこのドライブを使っていないことを確認できないため整理できません。"
    "root で実行するか、そのループデバイスを切り離して（losetup -d）からやり直してください。";
// A virtual machine (QEMU and the programs built on it) or another program
// holds its byte-range locks on the path named on the second line.
inline constexpr const char* kDriveOpenInVm =
    "仮想マシンなどほかのプログラムがドライブを開いているため整理できません。"
    "仮想マシンを終了してからやり直してください。\n%s";
// Another writer (udev past its moment, a second tidy) holds the lock on the
// path named on the second line.
inline constexpr const char* kDriveLocked = "ほかのプログラムがドライブを使用中のため整理できません。\n%s";
// Told as a wait for the path on the second line begins: another writer
// holds its lock, or the system claims the block device for a moment.
inline constexpr const char* kWaitingForDrive = "ほかのプログラムがドライブを使用中です。最大5秒待ちます…\n%s";
// The path on the second line did not open to be locked; the system's reason follows.
inline constexpr const char* kDriveLockFailed = "ドライブをロックできません。\n%s";
inline constexpr const char* kReadPartitionFailed = "パーティションの読み込みに失敗しました。";
inline constexpr const char* kSeekWriteFailed = "書き込み位置の移動に失敗しました。";
inline constexpr const char* kWritePartitionFailed = "パーティションの書き込みに失敗しました。\n%s";
inline constexpr const char* kVerifyFailed = "照合に失敗しました。";
inline constexpr const char* kSeekVerifyFailed = "照合位置の移動に失敗しました。";
inline constexpr const char* kWriteGptFailed = "GPTの書き込みに失敗しました。";
inline constexpr const char* kWriteGptEntriesFailed = "GPTパーティションの書き込みに失敗しました。";
inline constexpr const char* kNothingChanged = "Diskの変更は行われませんでした。";
inline constexpr const char* kDriveChangedSinceLoad = "ドライブの内容が読み込み後に変更されています。";
// A line for each partition a run had begun to move when another program
// wrote the table: the slot, the name, and where the last table the run
// loaded or wrote places the data.
inline constexpr const char* kDataLiesAt = "パーティション %d「%s」のデータは LBA %llu-%llu にあります。";
// A run found the data it moves changed at a place it had copied it to (a
// stop-over, or the final place): another program wrote those free sectors
// meanwhile. Lines follow that say where each part of the data is intact.
inline constexpr const char* kMovedDataChanged =
    "移動中のデータがほかのプログラムによって書き換えられたため、整理を中止しました。";
// The stop-over was found changed before the second hop wrote anything: the
// source, checked whole, is named by the table again.
inline constexpr const char* kStopOverChanged =
    "経由先のデータがほかのプログラムによって書き換えられたため、パーティションを元の位置に戻して整理を中止しました。";
// As kStopOverChanged, but the source no longer holds all that was read
// there (or it did not read): the table naming the stop-over stays.
inline constexpr const char* kStopOverAndSourceChanged =
    "経由先のデータがほかのプログラムによって書き換えられ、"
    "元の位置のデータも読み込んだときのままであることを確かめられないため、整理を中止しました。";
// A part of a partition's data, by its sectors counted from the partition's
// start: the LBAs where it is intact, or that it is intact nowhere.
inline constexpr const char* kPartLiesAt =
    "パーティション %d「%s」の %llu-%llu セクター目のデータは LBA %llu-%llu にあります。";
inline constexpr const char* kPartLost =
    "パーティション %d「%s」の %llu-%llu セクター目の元のデータはドライブ上に見つかりません。";
// What the table on the drive says after a failed tidy that rewrote it.
inline constexpr const char* kTableIntermediate =
    "GPTは移動の途中の状態に書き換えられています。パーティションは現在のGPTが示す位置にあります。";
inline constexpr const char* kTablePrimaryNew =
    "プライマリGPTは新しく、バックアップGPTは古いままです。パーティションは新しいプライマリGPTが示す位置にあります。";
// As kTablePrimaryNew, once a write to the backup was issued: it may be
// written in part.
inline constexpr const char* kTablePrimaryNewBackupUnfinished =
    "プライマリGPTは新しく、バックアップGPTの書き換えは完了していません。パーティションは新しいプライマリGPTが示す位置"
    "に"
    "あります。もう一度整理を実行すると、バックアップGPTを書き直します。";
inline constexpr const char* kTablePrimaryUncertain =
    "プライマリGPTの書き換えは完了していません。バックアップGPTは書き換え前のままで、どちらのGPTが示す位置にもデータが"
    "あります。";
inline constexpr const char* kTableBackupMoved =
    "バックアップGPTはディスクの末尾へ移動しました。パーティションは読み込んだときの位置にあります。";
inline constexpr const char* kTableChangedByOther =
    "GPTはほかのプログラムによって書き換えられました。整理はそれ以降、何も書き込んでいません。";
inline constexpr const char* kTableBackupNew =
    "ディスクの末尾へ移動したバックアップGPTは新しく、プライマリGPTの書き換えは完了していません。どちらのGPTが示す位置"
    "にも"
    "データがあります。";
// A confirmed run that failed before any table of its own was written: the
// drive was left as it was. Said of the partitions and their data, which is
// true also when the run had put a broken or out-of-step GPT copy right on
// the way, or failed at that.
inline constexpr const char* kDriveLeftAsItWas = "パーティションとデータは元のままです。";
// A run the user stopped, at a point where the table on the drive places
// every partition on intact data; a line of the texts above (or the one
// below, when no table was written) follows, saying which table rules.
inline constexpr const char* kTidyStopped = "整理を中止しました。";
inline constexpr const char* kUndoStopped = "元に戻す操作を中止しました。";
inline constexpr const char* kTableAsLoaded =
    "GPTは読み込んだときのままです。パーティションは読み込んだときの位置にあります。";
// After a tidy that moved the backup GPT to the last LBA: the header where it
// stood before could not be cleared, or the protective MBR not widened.
inline constexpr const char* kOldBackupHeaderLeft =
    "元の位置にある古いバックアップGPTのヘッダを消去できませんでした。パーティションとGPTは整理後の状態です。\n%s";
inline constexpr const char* kProtectiveMbrLeft =
    "保護MBRのサイズをディスクの末尾まで広げられませんでした。パーティションとGPTは整理後の状態です。\n%s";

// The plan of a tidy as quillet-cli shows it (`plan`, and `tidy` on a
// terminal before its question), one line each.
inline constexpr const char* kPlanNotOffered = "このドライブは整理の対象ではありません。";
// A partition in the plan: slot, type name, name.
inline constexpr const char* kPlanSlot = "%d:%s「%s」";
// The partition, old first-last LBA, new first-last LBA, MiB.
inline constexpr const char* kPlanMove = "移動: %s LBA %llu-%llu → LBA %llu-%llu (%llu MiB)";
// Follows a move onto its own sectors: the free sectors it goes by way of.
inline constexpr const char* kPlanStopOver = " 経由 LBA %llu-%llu";
// The partition, then one of the reasons below.
inline constexpr const char* kPlanKept = "移動しない: %s %s";
inline constexpr const char* kKeptBeforeFirstOrdinary = "最初の通常パーティションより前にあります。";
inline constexpr const char* kKeptBeyondRoom = "末尾の空き領域より後ろにあります。";
inline constexpr const char* kKeptRoomTooSmall = "空き領域が足りません（必要 %llu MiB、空き %llu MiB）。";
inline constexpr const char* kKeptBlockedByPartition = "移動先がパーティション %d と重なります。";
inline constexpr const char* kKeptBlockedByGptArea = "移動先がGPTの領域にかかります。";
inline constexpr const char* kKeptOutsideUsableArea = "移動先が使用可能な領域の外です。";
// A move onto its own sectors needs free room to stop over on its way, from
// where a run cut short is finished by the next one.
inline constexpr const char* kKeptNoStopOverRoom =
    "移動先が元の位置と重なり、中断されても再実行で整理を終えられる途中の置き場所がありません。";
inline constexpr const char* kKeptNotMovable = "移動できない大きさか範囲です（2^32 セクタ以上）。";
inline constexpr const char* kPlanNothingFitsInFront = "パーティション 0 の前に収まるパーティションはありません。";
inline constexpr const char* kPlanBackupMove = "バックアップGPT: LBA %llu → LBA %llu";
inline constexpr const char* kPlanRoomBefore = "移動前の空き領域: LBA %llu-%llu (%llu MiB)";
inline constexpr const char* kPlanRoomAfter = "移動後の空き領域: LBA %llu-%llu (%llu MiB)";
inline constexpr const char* kPlanNoRoomBefore = "移動前の空き領域: なし";
inline constexpr const char* kPlanNoRoomAfter = "移動後の空き領域: なし";
inline constexpr const char* kPlanNoChange = "整理しても変更はありません。";
// On a drive kept in an image file: the places the run vacates, given back
// to the file once the new table is on the drive (each "LBA first-last",
// joined by ", "), then their sectors and MiB together.
inline constexpr const char* kPlanRoomGivenBack = "イメージファイルに返す領域: %s（計 %llu セクタ、%llu MiB）";
// A partition whose slot the new table changes (the tidy sorts the entries
// by start; the undo puts the saved order back): the partition as loaded,
// its new slot, then both as Linux numbers them (slot + 1).
inline constexpr const char* kPlanRenumbered = "番号の変更: %s → %d（Linuxのパーティション番号 %d → %d）";
// After a load, when the drive grew behind its backup GPT: in the dialog's
// notice, and on standard error of quillet-cli.
inline constexpr const char* kSpaceBehindBackupNotice =
    "バックアップGPTの後ろの %llu MiB が未使用です。整理のときにバックアップGPTを末尾へ移動して、その領域も使います。";

// Report formats.
inline constexpr const char* kReportNone = "[None]\r\n";
inline constexpr const char* kReportMbr = "[MBR]\r\n";
inline constexpr const char* kReportGpt = "[GPT]\r\n";
inline constexpr const char* kMbrLine = "%d:%u,%u(%uMB)=>%s\r\n";
inline constexpr const char* kGptLine = "%d:%s %llu,%llu(%uMB)=>%s\r\n";
inline constexpr const char* kGptUnknownLine = "%d:<unknown partiton>\r\n";
inline constexpr const char* kMbrUnknownType = "unknown type";

// Drive list.
inline constexpr const char* kDriveItem = "phy%d";

// Dialog and About box.
inline constexpr const char* kAppTitle = "Quillet";
inline constexpr const char* kAboutMenuItem = "バージョン情報 Morvane(&A)...";
inline constexpr const char* kAboutTitle = "バージョン情報 Morvane";
inline constexpr const char* kAboutVersion = "Quillet Version " QUILLET_VERSION;
// `--version` of both programs, on standard output.
inline constexpr const char* kVersionLine = "Quillet " QUILLET_VERSION "\n";
inline constexpr const char* kRefreshMenuItem = "最新の情報に更新(&R)";
// The tip of a greyed 整理: why the drive shown is not tidied.
inline constexpr const char* kTidyOffNotLoaded = "ドライブを読み込めなかったため、整理できません。";
inline constexpr const char* kTidyOffNoTable = "ディスクにパーティションテーブルがないため、整理できません。";
inline constexpr const char* kTidyOffMbr = "MBRのディスクは整理できません。整理できるのはGPTのディスクです。";
inline constexpr const char* kTidyOffOtherTypes = "Windows以外の種類のパーティションがあるため、整理できません。";
inline constexpr const char* kTidyOffNothingToMove =
    "移動するEFIシステムパーティションまたはWindows OEMパーティションがないため、整理できません。";
inline constexpr const char* kTidyOffPlacesDisagree =
    "GPTの領域の位置がパーティションテーブルの内容と合わないため、整理できません。";
// What screen readers call the line beside the drive list and the line of
// the load's notices.
inline constexpr const char* kDriveNameAccessible = "表示中のドライブ";
inline constexpr const char* kLoadNoticeAccessible = "お知らせ";

// A command line that breaks the rules both programs share; the argument
// concerned stands for %s. Shown with the program's usage.
inline constexpr const char* kOptionNeedsValue = "%s needs a value";
inline constexpr const char* kSectorSizeInvalid = "bad sector size: %s";
inline constexpr const char* kMarginValueInvalid = "bad margin: %s (0 to 100)";
inline constexpr const char* kOptionUnknown = "unknown option %s";
inline constexpr const char* kTooManyPaths = "at most %s paths";

// Standard buttons and menus of Qt that its Japanese translation words
// differently from the program: the report box's context menu.
inline constexpr const char* kSelectAll = "すべて選択";
// The name a screen reader gives the plan under a question's details button.
inline constexpr const char* kPlanBoxName = "計画";

// The progress window during a tidy: which partition moves, from where to
// where, and MiB done of the run's total.
inline constexpr const char* kProgressMove = "%s を移動しています\nLBA %llu → LBA %llu\n%.1f / %.1f MiB";
inline constexpr const char* kProgressUnnamed = "パーティション %d";
// The same on quillet-cli's terminal, one line redrawn in place: MiB done of
// the run's total, the rate and the time left (m:ss, or h:mm:ss).
inline constexpr const char* kProgressLine = "  %.1f / %.1f MiB  %s MiB/s  残り %s";
inline constexpr const char* kProgressMinutes = "%llu:%02llu";
inline constexpr const char* kProgressHours = "%llu:%02llu:%02llu";
// Before any time has passed there is no rate to show, nor a time left.
inline constexpr const char* kProgressUnknown = "--";
inline constexpr const char* kProgressUnknownTime = "--:--";
// The progress window's button that stops the run at its next safe point,
// what the window says once asked, and, on quillet-cli, what an interrupt
// during the run prints then and at each one after.
inline constexpr const char* kStopButton = "中止";
inline constexpr const char* kStopping = "中止しています…";
inline constexpr const char* kAlreadyStopping =
    "すでに中止しています。安全に止められるところまで進めてから止まります。";
// What the run does once every sector is counted, and the progress bar's
// name for a screen reader.
inline constexpr const char* kPhaseFlushing = "データをディスクに書き込んでいます…";
inline constexpr const char* kPhaseWritingPrimary = "プライマリGPTを書き込んでいます…";
inline constexpr const char* kPhaseWritingBackup = "バックアップGPTを書き込んでいます…";
inline constexpr const char* kPhaseVerifying = "GPTを照合しています…";
inline constexpr const char* kProgressBarName = "進行状況";

// The dialog's command line was not understood.
inline constexpr const char* kStartOptionsInvalid = "コマンドラインが正しくありません。\n%s\n\n%s";

// Start-up of the dialog without root rights, when pkexec cannot give them.
inline constexpr const char* kElevationNoPkexec =
    "管理者権限で起動するための pkexec が見つかりません。\nroot で起動してください。";
inline constexpr const char* kElevationDismissed = "管理者権限の認証が取り消されたため、起動できません。";
inline constexpr const char* kElevationRefused = "管理者権限を得られなかったため、起動できません。";
inline constexpr const char* kElevationFailed = "管理者権限で起動できませんでした。";
// Follows the failure: what pkexec said, then the way that needs no root.
inline constexpr const char* kElevationPkexecSaid = "\n\npkexec の応答:\n%s";
inline constexpr const char* kElevationImageHint =
    "\n\nディスクイメージファイルは root 権限なしで開けます: quillet IMAGE";

// Lines on standard error.
inline constexpr const char* kNoJapaneseFontLine =
    "quillet: no font with Japanese glyphs is installed, so the dialog's texts show as boxes; "
    "install one: apt-get install fonts-ipafont-gothic (or fonts-noto-cjk, fonts-vlgothic)";
// The same in a box when the dialog opens: in English, since no Japanese
// text could be read.
inline constexpr const char* kNoJapaneseFontNotice =
    "No font with Japanese glyphs is installed, so the dialog's texts show as boxes.\n"
    "Install one: apt-get install fonts-ipafont-gothic (or fonts-noto-cjk, fonts-vlgothic)";
inline constexpr const char* kNoQtTranslationLine =
    "quillet: Qt's Japanese translation (qtbase_ja.qm) was not found, so standard buttons stay in English; "
    "install qt6-translations-l10n";

// The table saved before a tidy, and the undo that puts it back. The path of
// the file follows on its own line, then the system's reason.
inline constexpr const char* kTableBackupFailed =
    "パーティションテーブルのバックアップを保存できないため、ドライブには何も書き込みませんでした。\n%s";
inline constexpr const char* kTableBackupSaved = "パーティションテーブルを保存しました: %s";
inline constexpr const char* kTableBackupReadFailed = "バックアップファイルを読み込めません。\n%s";
inline constexpr const char* kTableBackupInvalid = "バックアップファイルの内容が正しくありません。\n%s";
// The reason under kTableBackupReadFailed for a FIFO, a device or a folder.
inline constexpr const char* kTableBackupNotRegular = "通常のファイルではありません。";
inline constexpr const char* kUndoMenuItem = "元に戻す(&U)...";
// The one item of the dialog's undo menu when the folder named holds no
// backup of the drive shown.
inline constexpr const char* kUndoNoBackups = "このドライブのバックアップはありません（%s）";
// An item of the undo menu: when the table was saved (local time), how many
// partitions it holds, and where its OEM (else EFI system) partition starts.
inline constexpr const char* kUndoItem = "%s 保存（パーティション %d 個）";
inline constexpr const char* kUndoItemWithPlace = "%s 保存（パーティション %d 個、%s LBA %llu）";
inline constexpr const char* kUndoRefused = "元に戻せません。ドライブには何も書き込みませんでした。";
// The reasons, a line each under kUndoRefused.
inline constexpr const char* kUndoOtherDisk = "バックアップはほかのディスクのものです（ディスクGUID %s）。";
inline constexpr const char* kUndoGeometryDiffers =
    "バックアップのセクタサイズまたはディスクの長さがこのドライブと合いません。";
inline constexpr const char* kUndoBackupPlaceDiffers =
    "バックアップGPTの位置が保存時（LBA %llu）と異なります（現在 LBA %llu）。";
inline constexpr const char* kUndoBackupGptNotInStep =
    "バックアップGPTがプライマリGPTと一致しません。先に quillet-cli repair で修復してください。";
inline constexpr const char* kUndoPartitionGone = "保存されたパーティション %d「%s」がドライブにありません。";
inline constexpr const char* kUndoPartitionResized = "パーティション %d「%s」の大きさが保存時と異なります。";
inline constexpr const char* kUndoPlaceTaken =
    "パーティション %d「%s」の保存時の位置 LBA %llu-%llu にパーティション %d「%s」があります。";
inline constexpr const char* kUndoNoStopOver =
    "パーティション %d「%s」の保存時の位置は今の位置と重なり、途中の置き場所がありません。";
inline constexpr const char* kUndoSavedBeyondDrive =
    "保存されたパーティション %d「%s」の位置 LBA %llu-%llu はドライブの外にあります（最終LBA %llu）。";
inline constexpr const char* kUndoSavedOverGptArea =
    "保存されたパーティション %d「%s」の位置 LBA %llu-%llu はGPTの領域 LBA %llu-%llu に重なります。";
inline constexpr const char* kUndoSavedOutsideUsable =
    "保存されたパーティション %d「%s」の位置 LBA %llu-%llu は保存されたGPTの使用可能な範囲 LBA %llu-%llu "
    "の外にあります。";
inline constexpr const char* kUndoPartitionNotSaved =
    "パーティション %d「%s」（LBA %llu-%llu）は保存されたテーブルにないため、元に戻すとテーブルから消えます。";
inline constexpr const char* kUndoSavedDuplicateGuid =
    "保存されたパーティション %d「%s」と %d「%s」の一意GUIDが同じです（%s）。";
inline constexpr const char* kUndoPartitionTooLarge =
    "パーティション %d「%s」は大きすぎるため、保存時の位置に移せません。";
// The undo's plan, one line each (kPlanSlot names the partition).
inline constexpr const char* kUndoPlanMove = "戻す: %s LBA %llu-%llu → LBA %llu-%llu (%llu MiB)";
inline constexpr const char* kUndoPlanSameBytes =
    "データは移動しません: %s LBA %llu-%llu は LBA %llu-%llu と同じ内容です。";
inline constexpr const char* kUndoPlanTable = "GPTを保存時の内容に戻します。";
inline constexpr const char* kUndoPlanBackupStays =
    "バックアップGPTはドライブの最終LBA %llu に置いたままにします（保存時は LBA %llu）。";
inline constexpr const char* kConfirmUndo = "パーティションテーブルを保存時の状態に戻しますか？";
inline constexpr const char* kNothingToUndo = "ドライブは保存時の状態のままです。";
inline constexpr const char* kUndoDone = "元に戻しました。\nリブートしないと変更は反映されません。";

// quillet-cli: a partition whose destination is its own place, and the
// reason of a kept partition when the drive has no room at the end at all.
inline constexpr const char* kKeptInPlace = "すでに移動先の位置にあります。";
inline constexpr const char* kKeptNoRoom = "ディスクの末尾に 99 MiB 以上の空き領域がありません。";
// quillet-cli: standard output could not be written (the system's reason
// follows on a line of its own).
inline constexpr const char* kStdoutWriteFailed = "標準出力に書き込めませんでした。";
// quillet-cli: a question asked with no terminal to answer it.
inline constexpr const char* kNoTerminalAnswer =
    "端末がないため「いいえ」と答えました。--yes を付けると「はい」と答えます。";
// quillet-cli list: no drive opened; a line per device tried follows
// (`path: the system's reason`).
inline constexpr const char* kNoDriveOpened = "開けるドライブがありません。";

// The dialog: which drive each item stands for, what could not be opened at
// start, and the progress window's rate.
inline constexpr const char* kDriveLoopOf = "ループデバイス: %s";
inline constexpr const char* kPathsNotOpened = "開けなかったパス:";
inline constexpr const char* kPathNotOpened = "%s\n    %s";
inline constexpr const char* kProgressRate = "%s MiB/s  残り %s";

// A drive whose bytes are kept in a VM image format (QEMU's name, "qcow2",
// ...): the report's first line and the origin in the drive's name, on
// the command line as in the dialog.
inline constexpr const char* kReportImageFormat = "イメージ形式 %s";
inline constexpr const char* kDriveImageOf = "%s イメージ";

// A disk image in a format of QEMU's (qcow2, VMDK, VDI, VHDX, VHD), which
// qemu-nbd serves to the tool: the programs it needs, and the images it
// does not open. kImageFormatNotWritable names the format; behind
// kImageServerFailed follows qemu-nbd's reason.
inline constexpr const char* kQemuNbdMissing =
    "ディスクイメージを開くには qemu-nbd が必要です。qemu-utils パッケージをインストールしてください。";
inline constexpr const char* kNbdLibraryMissing =
    "ディスクイメージを開くには libnbd が必要です。libnbd0 パッケージをインストールしてください。";
inline constexpr const char* kImageEncrypted = "暗号化されたディスクイメージは開けません。";
inline constexpr const char* kImageFormatNotWritable =
    "%s 形式のこのディスクイメージはその場で書き換えられないため整理できません。";
inline constexpr const char* kImageServerFailed = "qemu-nbd がディスクイメージを開けませんでした。";

}  // namespace quillet::text
