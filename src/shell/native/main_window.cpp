/*
 * Builds the GTK window around a PageView and ties its life to the C++ object. The constructor
 * takes a reference on the window and passes itself to GTK as signal data; the destructor
 * disconnects that handler before it tears anything down. Closing only hides the window and calls
 * the close callback. File dialogs don't block: choose_paths returns once the dialog is shown, and
 * the answer comes later through the response handler, which frees the job made for it.
 */
#include "shell/native/main_window.hpp"

#include "shell/native/app_icon.hpp"

#include <filesystem>

namespace tollbrook::shell {

namespace {

constexpr int kWindowIconSize = 32;

struct DialogJob {
  bool multiple;
  std::function<void(std::optional<std::vector<std::string>>)> done;
};

// Takes back ownership of the job that choose_paths allocated, so it is freed here whatever the
// answer. A response other than accept leaves `picked` without a value, which sets a cancel apart
// from a list.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  std::optional<std::vector<std::string>> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    picked.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it != nullptr; it = it->next) {
      picked->emplace_back(static_cast<char*>(it->data));
    }
    // The chooser hands over the list and its strings; `picked` holds copies, so both are freed.
    g_slist_free_full(files, g_free);
  }
  g_object_unref(dialog);
  job->done(std::move(picked));
}

}  // namespace

MainWindow::MainWindow(const WindowSettings& settings, Bridge& bridge, const AssetStore& assets,
                       std::function<void()> on_close)
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      page_(std::make_unique<PageView>(bridge, assets, settings.label)),
      on_close_(std::move(on_close)) {
  // Our own reference keeps window_ valid up to the destructor's last line, even once GTK has let
  // go of the window.
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_widget_set_name(window_, settings.label.c_str());
  gtk_window_set_role(window, settings.label.c_str());
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (settings.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (auto icon = app_icon(kWindowIconSize))
    gtk_window_set_icon(window, icon.get());
  gtk_container_add(GTK_CONTAINER(window_), page_->widget());
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  page_->load(settings.url);
}

// The page goes first, while the view it disconnects from still sits in the window; destroying the
// window then drops the container's hold on that view.
MainWindow::~MainWindow() {
  g_signal_handlers_disconnect_by_data(window_, this);
  page_.reset();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::hide() {
  gtk_widget_hide(window_);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->hide();
  window->on_close_();
  return TRUE;  // the shell destroys the window after the clean-up
}

void MainWindow::set_title(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void MainWindow::choose_paths(const DialogRequest& request,
                              std::function<void(std::optional<std::vector<std::string>>)> done) {
  // Save wins when both save and directory are set.
  const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* fallback_title = request.save ? "Save" : request.directory ? "Choose Folder" : "Open";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.empty() ? fallback_title : request.title.c_str(), GTK_WINDOW(window_), action,
      request.save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!request.default_path.empty()) {
    const std::filesystem::path path(request.default_path);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (request.save) {
      // With /srv/data/notes.txt the dialog opens in /srv/data and suggests notes.txt; a bare
      // notes.txt fills in only the name. When opening, a default path that is not a folder is
      // ignored.
      if (path.has_parent_path() && path.is_absolute()) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      }
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    }
  }
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& ext : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ("*." + ext).c_str());
    }
    // The chooser takes over the floating filter, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  auto* job = new DialogJob{request.multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(&on_dialog_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tollbrook::shell
