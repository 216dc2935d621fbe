"""The launcher's user-visible texts, in the words the user must see, and the language they carry."""

JAPANESE = 1041

MESSAGES = {
    100: "現在ご使用中のオペレーティングシステムでは、実行することはできません。",
    101: "テンポラリファイルを展開するためのディスクの空き領域が足りません。",
    102: "ファイルを展開するためのディスクの空き領域が足りません。",
    103: "テンポラリファイルを展開するためのフォルダが作成できません。",
    104: "展開するリソースがありません。",
}
PROGRESS_TEXT = "ファイルを展開中です..."
