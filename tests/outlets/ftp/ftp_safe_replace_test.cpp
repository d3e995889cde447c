// Replacing the playlist without a gap: stored under a temporary name and
// renamed over the old one, which stays in place whatever fails.
#include "FtpClient.h"
#include "FtpServer.h"
#include "FtpTestSupport.h"
#include "FtpUpload.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ftptest;

namespace {

// One file in the server's folder, named as the server stores it, with the exact bytes expected on
// disk.
struct File {
    QString name;
    QByteArray bytes;
};

// One scenario: the server's options, the files placed before the upload, the name passed to
// UploadToFTP, the expected command sequence, the complete file set afterwards and the expected
// error.
struct Case {
    const char *name;
    FtpServerOptions server;
    QList<File> before;
    QString remoteName;
    QStringList commands; // after the login and "TYPE A"
    QList<File> after;
    QString error; // empty: the upload succeeds
};

// With SafeReplace, the old file is only deleted once the server has refused to rename the new
// file over it. If the fallback STOR under the final name is also reached, the old content is
// already gone.
TEST(FtpSafeReplaceTest, OldFileStaysUntilTheNewOneTakesItsPlace) {
    // The temporary name is the final name with ".oravine-upload" appended. The STOR goes there,
    // so the old file is untouched until the rename succeeds.
    const QString logTemp = u"playing1_A.log.oravine-upload"_s;
    const QString htmlTemp = u"playing1_A.html.oravine-upload"_s;
    // Expected sequences are built from these fragments, so a retried rename after a DELE shows up
    // as the same pair written twice.
    const QStringList renameLog{u"RNFR "_s + logTemp, u"RNTO playing1_A.log"_s};
    const QStringList renameHtml{u"RNFR "_s + htmlTemp, u"RNTO playing1_A.html"_s};
    const QStringList storeLog{u"PORT"_s, u"STOR "_s + logTemp};
    const QStringList storeHtml{u"PORT"_s, u"STOR "_s + htmlTemp};
    // Each upload lists the folder first, even the first upload into an empty folder. An extra
    // DELE of the old file appears only after a refused RNTO.
    const QStringList list{u"PORT"_s, u"MLSD"_s};
    const QStringList quit{u"QUIT"_s};
    // This is the server's reply text, passed through unchanged after ErrorLine when a store or
    // rename permission is missing.
    const QString refused = u"Not enough privileges."_s;

    // The permission strings are pyftpdlib letters: "elrd" lacks "w", so STOR is refused; "elrdw"
    // lacks "f", so RNFR is refused; "elrwf" lacks "d", so every DELE is refused and the stored
    // temporary file is left behind.
    const std::vector<Case> cases = {
        {"Text mode: renamed over the old file, never deleted",
         {},
         {{u"playing1_A.log"_s, "old"}},
         u"playing1_A.log"_s,
         list + storeLog + renameLog + quit,
         {{u"playing1_A.log"_s, "new\n"}},
         QString()},
        {"Text mode, no rename over a file: deleted only after the refusal",
         {.noRenameOver = true},
         {{u"playing1_A.log"_s, "old"}},
         u"playing1_A.log"_s,
         list + storeLog + renameLog + QStringList{u"DELE playing1_A.log"_s} + renameLog + quit,
         {{u"playing1_A.log"_s, "new\n"}},
         QString()},
        {"Text mode, first upload",
         {.noRenameOver = true},
         {},
         u"playing1_A.log"_s,
         list + storeLog + renameLog + quit,
         {{u"playing1_A.log"_s, "new\n"}},
         QString()},
        {"HTML mode: the log file goes at once, the page is renamed over",
         {},
         {{u"playing1_A.log"_s, "log"}, {u"playing1_A.html"_s, "old"}},
         u"playing1_A.html"_s,
         list + QStringList{u"DELE playing1_A.log"_s} + storeHtml + renameHtml + quit,
         {{u"playing1_A.html"_s, "new\n"}},
         QString()},
        {"HTML mode, no rename over a file: the page is deleted after the refusal",
         {.noRenameOver = true},
         {{u"playing1_A.log"_s, "log"}, {u"playing1_A.html"_s, "old"}},
         u"playing1_A.html"_s,
         list + QStringList{u"DELE playing1_A.log"_s} + storeHtml + renameHtml +
             QStringList{u"DELE playing1_A.html"_s} + renameHtml + quit,
         {{u"playing1_A.html"_s, "new\n"}},
         QString()},
        // On a server that tells case apart the old file is another file and
        // stays; deleting it after the rename could delete the new file on a
        // server that does not.
        {"Text mode, the old file listed in other case",
         {},
         {{u"PLAYING1_A.LOG"_s, "old"}},
         u"playing1_A.log"_s,
         list + storeLog + renameLog + quit,
         {{u"PLAYING1_A.LOG"_s, "old"}, {u"playing1_A.log"_s, "new\n"}},
         QString()},
        {"store refused: the old file stays",
         {.permissions = u"elrd"_s},
         {{u"playing1_A.log"_s, "old"}},
         u"playing1_A.log"_s,
         list + storeLog + QStringList{u"DELE "_s + logTemp},
         {{u"playing1_A.log"_s, "old"}},
         refused},
        {"rename refused: the old file stays, the temporary one goes",
         {.permissions = u"elrdw"_s},
         {{u"playing1_A.log"_s, "old"}},
         u"playing1_A.log"_s,
         list + storeLog + QStringList{u"RNFR "_s + logTemp, u"DELE "_s + logTemp},
         {{u"playing1_A.log"_s, "old"}},
         refused},
        // The old file is gone before the second refusal: the new one must
        // take its name some other way.
        {"no rename at all: stored under the final name after the delete",
         {.noRename = true},
         {{u"playing1_A.log"_s, "old"}},
         u"playing1_A.log"_s,
         list + storeLog + renameLog + QStringList{u"DELE playing1_A.log"_s} + renameLog +
             QStringList{u"PORT"_s, u"STOR playing1_A.log"_s, u"DELE "_s + logTemp} + quit,
         {{u"playing1_A.log"_s, "new\n"}},
         QString()},
        {"HTML mode, no rename at all: the page is stored under its name",
         {.noRename = true},
         {{u"playing1_A.log"_s, "log"}, {u"playing1_A.html"_s, "old"}},
         u"playing1_A.html"_s,
         list + QStringList{u"DELE playing1_A.log"_s} + storeHtml + renameHtml +
             QStringList{u"DELE playing1_A.html"_s} + renameHtml +
             QStringList{u"PORT"_s, u"STOR playing1_A.html"_s, u"DELE "_s + htmlTemp} + quit,
         {{u"playing1_A.html"_s, "new\n"}},
         QString()},
        {"no rename at all and no delete: the old file stays",
         {.permissions = u"elrwf"_s, .noRename = true},
         {{u"playing1_A.log"_s, "old"}},
         u"playing1_A.log"_s,
         list + storeLog + renameLog + QStringList{u"DELE playing1_A.log"_s, u"DELE "_s + logTemp},
         {{u"playing1_A.log"_s, "old"}, {logTemp, "new\n"}},
         u"Renaming is not allowed here."_s},
        {"no rename over a file and no delete: the old file stays",
         {.permissions = u"elrwf"_s, .noRenameOver = true},
         {{u"playing1_A.log"_s, "old"}},
         u"playing1_A.log"_s,
         list + storeLog + renameLog + QStringList{u"DELE playing1_A.log"_s, u"DELE "_s + logTemp},
         {{u"playing1_A.log"_s, "old"}, {logTemp, "new\n"}},
         u"Cannot rename onto an existing file."_s},
    };
    // Each case gets its own server, so neither the files nor the recorded commands of one case
    // leak into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpServer server(c.server);
        ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
        // The files are seeded straight onto disk under the server's root, so they exist before
        // the first listing.
        for (const File &file : c.before)
            WriteAll(server.PathOf(file.name), file.bytes);
        FtpSettings settings = SettingsFor(server);
        // Without SafeReplace, as in the other upload tests, an old file is deleted and the new
        // one is stored directly under its name.
        settings.SafeReplace = true;

        FtpClient client(FtpTimeouts{10000, 10000, 10000, 100});
        RecordingHost host;
        // The single line "new" is expected on disk as "new\n", because the server stores type A
        // uploads with LF line ends.
        UploadToFTP(client, settings, host, c.remoteName, {u"new"_s});
        // A failing case must produce exactly one message, the ErrorLine prefix followed by the
        // server's or client's text.
        if (c.error.isEmpty())
            ExpectSuccess(host);
        else
            EXPECT_EQ(host.Messages, QStringList{ErrorLine + c.error});
        // SettingsFor supplies the "radio"/"secret" login, so every case's expectation starts with
        // this fixed prefix.
        const QStringList login{u"USER radio"_s, u"PASS secret"_s, u"FEAT"_s, u"TYPE A"_s};
        // The whole sequence is compared, so the order of STOR, RNFR/RNTO and DELE is checked, not
        // just which commands appear.
        EXPECT_EQ(Normalized(server.Commands(int(login.size() + c.commands.size()))),
                  login + c.commands);
        // The names are gathered in the order of `after`, which is written in the order FilesIn
        // returns them (for example "PLAYING1_A.LOG" before "playing1_A.log").
        QStringList names;
        for (const File &file : c.after) {
            names << file.name;
            EXPECT_EQ(ReadAll(server.PathOf(file.name)), file.bytes) << file.name.toStdString();
        }
        // Comparing the complete listing also proves that a successful case leaves no temporary
        // file and no stray copy.
        EXPECT_EQ(FilesIn(server.Root()), names);
    }
}

} // namespace
