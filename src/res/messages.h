#pragma once
// The program's texts: message boxes, captions and report formats, exactly
// as users see them.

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

// The backup GPT, checked after a load (a line on standard error).
inline constexpr const char* kBackupGptMissing = "バックアップGPTが見つかりません。";
inline constexpr const char* kBackupGptCrcInvalid = "バックアップGPTのCRCが不正です。";
inline constexpr const char* kBackupGptDiffers = "バックアップGPTがプライマリGPTと一致しません。";

// The tidy.
inline constexpr const char* kNoBootSector = "BOOTセクタが読み込まれていません!。";
inline constexpr const char* kMarginInvalid = "設定値が正しくありません。";
inline constexpr const char* kConfirmTidy = "本当に実行しますか？";
inline constexpr const char* kTidyDone = "整理終了\nリブートしないと変更は反映されません。";
inline constexpr const char* kRestartPc = "PCを再起動してください。";
inline constexpr const char* kOpenForWriteFailed = "ドライブのオープンに失敗しました。";
inline constexpr const char* kDriveInUse = "パーティションが使用中のため整理できません。";
inline constexpr const char* kReadPartitionFailed = "パーティションの読み込みに失敗しました。";
inline constexpr const char* kSeekWriteFailed = "書き込み位置の移動に失敗しました。";
inline constexpr const char* kWritePartitionFailed = "パーティションの書き込みに失敗しました。\n%s";
inline constexpr const char* kVerifyFailed = "照合に失敗しました。";
inline constexpr const char* kSeekVerifyFailed = "照合位置の移動に失敗しました。";
inline constexpr const char* kWriteGptFailed = "GPTの書き込みに失敗しました。";
inline constexpr const char* kWriteGptEntriesFailed = "GPTパーティションの書き込みに失敗しました。";
inline constexpr const char* kNothingChanged = "Diskの変更は行われませんでした。";
inline constexpr const char* kDriveChangedSinceLoad = "ドライブの内容が読み込み後に変更されています。";
// Added as a line of its own to the failure's message when a move onto its
// own sectors could not be put back: where the partition's data lies now.
inline constexpr const char* kRollbackFailedWhole =
    "パーティションを元の位置に戻せませんでした。データは LBA %llu-%llu にあります。";
inline constexpr const char* kRollbackFailedSplit =
    "パーティションを元の位置に戻せませんでした。データの前半は LBA %llu-%llu、後半は LBA %llu-%llu にあります。";
// What the table on the drive says after a failed tidy that rewrote it.
inline constexpr const char* kTableIntermediate =
    "GPTは移動の途中の状態に書き換えられています。パーティションは現在のGPTが示す位置にあります。";
inline constexpr const char* kTablePrimaryNew =
    "プライマリGPTは新しく、バックアップGPTは古いままです。パーティションは新しいプライマリGPTが示す位置にあります。";
inline constexpr const char* kTablePrimaryUncertain =
    "プライマリGPTの書き換えは完了していません。バックアップGPTは書き換え前のままで、どちらのGPTが示す位置にもデータが"
    "あります。";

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
inline constexpr const char* kAboutVersion = "Quillet Version 1.1.0.0";
inline constexpr const char* kVersion = "1.1.0.0";

// Start-up of the dialog without root rights, when pkexec cannot give them.
inline constexpr const char* kElevationNoPkexec =
    "管理者権限で起動するための pkexec が見つかりません。\nroot で起動してください。";
inline constexpr const char* kElevationDismissed = "管理者権限の認証が取り消されたため、起動できません。";
inline constexpr const char* kElevationRefused = "管理者権限が認められなかったため、起動できません。";
inline constexpr const char* kElevationFailed = "管理者権限で起動できませんでした。";

}  // namespace quillet::text
