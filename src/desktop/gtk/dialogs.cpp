/*
 * Shows a native folder chooser from the main thread and passes the choice to a callback. The
 * callback waits on the heap until the "response" signal, whose handler frees both it and the
 * dialog.
 */
#include "desktop/gtk/dialogs.h"

#include "desktop/gtk/main_thread.h"

namespace desktop::gtk {

namespace {

using FolderDone = std::function<void(std::optional<std::string>)>;

void on_folder_response(GtkNativeDialog* d, int response, gpointer p) {
    std::unique_ptr<FolderDone> done(static_cast<FolderDone*>(p));
    // The dialog's one reference, taken when it was made, goes with its answer.
    GObjectPtr<GtkNativeDialog> dialog(d);
    std::optional<std::string> out;
    // Any other response leaves `out` empty, as does an accepted choice without a local path.
    if (response == GTK_RESPONSE_ACCEPT) {
        GFreeString path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
        if (path.p) out = path.p;
    }
    (*done)(out);
}

}  // namespace

void GtkDialogs::pick_folder(const std::string& title, const std::string& start_dir, FolderDone done) {
    MainThread::instance().post([this, title, start_dir, done = std::move(done)] {
        GtkFileChooserNative* dlg =
            gtk_file_chooser_native_new(title.empty() ? "选择文件夹" : title.c_str(), parent_(),
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        if (!start_dir.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), start_dir.c_str());
        // The posted task is gone before the user answers, so the handler gets its own copy to
        // own.
        g_signal_connect(dlg, "response", G_CALLBACK(on_folder_response), new FolderDone(done));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
    });
}

}  // namespace desktop::gtk
