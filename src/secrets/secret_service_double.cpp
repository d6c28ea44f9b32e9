/*
 * Plays the org.freedesktop.secrets service from a thread of its own, with the items in a map in
 * memory. The constructor starts the thread and waits until start_on_thread has connected,
 * registered the objects and taken the name; the thread then runs a main loop in which GDBus hands
 * method calls to on_call and property reads to on_get. Those two pass them to State, whose
 * handlers work on the map and answer. State's mutex guards the map, because secrets() reads it
 * from the caller's thread. The destructor stops the loop and joins the thread before it frees
 * what the thread used.
 */
#include "secrets/secret_service_double.h"

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quirlo::testing {
namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
// A second path for the same collection, so a client that addresses the default collection by its
// alias reaches the same items.
constexpr const char* kAliasPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kItemsPath = "/org/freedesktop/secrets/item";
// Given to each client that opens a session and repeated in each secret sent back; no object is
// registered at this path.
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/1";

// GDBus checks calls against this text before on_call sees them: an undeclared method or a wrong
// signature is refused there, which is why the handlers unpack their parameters without checking
// types. A handler's answer must match the "out" types here as well. (oayays) is a secret:
// session, parameters, value, content type.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.freedesktop.Secret.Service">
  <method name="OpenSession"><arg direction="in" type="s"/><arg direction="in" type="v"/>
   <arg direction="out" type="v"/><arg direction="out" type="o"/></method>
  <method name="SearchItems"><arg direction="in" type="a{ss}"/>
   <arg direction="out" type="ao"/><arg direction="out" type="ao"/></method>
  <method name="Unlock"><arg direction="in" type="ao"/>
   <arg direction="out" type="ao"/><arg direction="out" type="o"/></method>
  <method name="GetSecrets"><arg direction="in" type="ao"/><arg direction="in" type="o"/>
   <arg direction="out" type="a{o(oayays)}"/></method>
  <method name="ReadAlias"><arg direction="in" type="s"/><arg direction="out" type="o"/></method>
  <property name="Collections" type="ao" access="read"/>
 </interface>
 <interface name="org.freedesktop.Secret.Collection">
  <method name="CreateItem"><arg direction="in" type="a{sv}"/><arg direction="in" type="(oayays)"/>
   <arg direction="in" type="b"/><arg direction="out" type="o"/><arg direction="out" type="o"/></method>
  <method name="SearchItems"><arg direction="in" type="a{ss}"/><arg direction="out" type="ao"/></method>
  <property name="Items" type="ao" access="read"/>
  <property name="Label" type="s" access="read"/>
  <property name="Locked" type="b" access="read"/>
 </interface>
 <interface name="org.freedesktop.Secret.Item">
  <method name="Delete"><arg direction="out" type="o"/></method>
  <method name="GetSecret"><arg direction="in" type="o"/><arg direction="out" type="(oayays)"/></method>
  <property name="Locked" type="b" access="read"/>
  <property name="Attributes" type="a{ss}" access="read"/>
  <property name="Label" type="s" access="read"/>
 </interface>
</node>)xml";

using Attributes = std::map<std::string, std::string>;

struct Item {
  Attributes attributes;
  std::string label;
  std::string secret;
};

// The "&s" formats lend pointers into dict, so the strings are copied into the map and callers may
// release dict straight afterwards.
Attributes read_attributes(GVariant* dict) {
  Attributes out;
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) out[key] = value;
  return out;
}

// Returns a floating value, which the g_variant_new or builder call it is passed to takes over.
// The parameters field is an empty array, since a plain session encrypts nothing.
GVariant* secret_value(const std::string& secret) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1);
  GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  return g_variant_new("(o@ay@ays)", kSessionPath, none, bytes, "text/plain");
}

}  // namespace

// Used by two threads. The constructor sets context and loop before the thread starts, the thread
// sets connection and info before the constructor returns, and from then on items and next_item
// are touched only under the mutex.
struct SecretServiceDouble::State {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* info = nullptr;
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, Item> items;
  // Only grows, so the path of a deleted item is not given to a later one: after item/1 is deleted
  // the next is item/2, and a client still holding item/1 gets an error instead of another secret.
  unsigned next_item = 1;

  std::string path_of(unsigned number) const {
    return std::string(kItemsPath) + "/" + std::to_string(number);
  }

  // The builder is given its type up front because an empty list has no element to take it from.
  GVariant* paths(const std::vector<std::string>& list) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const std::string& path : list) g_variant_builder_add(&builder, "o", path.c_str());
    return g_variant_builder_end(&builder);
  }

  // An item matches when it has each wanted pair; its further attributes do not count. Asking for
  // a workspace and a name thus also finds an item stored with a third attribute, and asking for
  // nothing finds every item. Callers hold the mutex.
  std::vector<std::string> matching(const Attributes& wanted) const {
    std::vector<std::string> out;
    for (const auto& [path, item] : items) {
      bool all = true;
      for (const auto& [key, value] : wanted) {
        auto found = item.attributes.find(key);
        if (found == item.attributes.end() || found->second != value) all = false;
      }
      if (all) out.push_back(path);
    }
    return out;
  }

  // Runs under the mutex from start to end. Each path through it answers the call exactly once, as
  // a call left unanswered would keep the client waiting.
  void service_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* call) {
    std::lock_guard lock(mutex);
    const std::string name = method;
    if (name == "OpenSession") {
      const gchar* algorithm = nullptr;
      g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
      // libsecret asks for an encrypted session first and tries "plain" when it is told
      // NotSupported, so the error name matters: another one would end its attempt.
      if (std::string(algorithm) != "plain") {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.NotSupported",
                                                   "only plain sessions");
        return;
      }
      // "@v" takes a value that is a variant already, hence the string is boxed before it goes in.
      g_dbus_method_invocation_return_value(
          call,
          g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), kSessionPath));
    } else if (name == "SearchItems") {
      GVariant* dict = g_variant_get_child_value(parameters, 0);
      std::vector<std::string> found = matching(read_attributes(dict));
      g_variant_unref(dict);
      // The two lists are the unlocked and the locked matches. Nothing is locked here, so the
      // second is always empty.
      g_dbus_method_invocation_return_value(call,
                                            g_variant_new("(@ao@ao)", paths(found), paths({})));
    } else if (name == "Unlock") {
      GVariant* list = g_variant_get_child_value(parameters, 0);
      // Whatever was asked for comes back as unlocked at once, and "/" in place of a prompt's path
      // tells the client that there is no prompt to wait for.
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(@ao@o)", list, g_variant_new_object_path("/")));
    } else if (name == "GetSecrets") {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
      GVariantIter* iter = nullptr;
      const gchar* path = nullptr;
      // "ao" allocates an iterator that has to be freed below; the session argument is skipped by
      // passing null for it.
      g_variant_get(parameters, "(ao&o)", &iter, nullptr);
      while (g_variant_iter_next(iter, "&o", &path)) {
        // A path without an item is left out of the answer, so one deleted item does not fail the
        // request for the others.
        auto found = items.find(path);
        if (found != items.end())
          g_variant_builder_add(&builder, "{o@(oayays)}", path, secret_value(found->second.secret));
      }
      g_variant_iter_free(iter);
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
    } else if (name == "ReadAlias") {
      const gchar* alias = nullptr;
      g_variant_get(parameters, "(&s)", &alias);
      // "/" is the answer for an alias that points to no collection.
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(o)", std::string(alias) == "default" ? kCollectionPath : "/"));
    } else {
      // GDBus has refused undeclared methods by now, so this answers for a method added to
      // kIntrospection without a branch here.
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 method);
    }
  }

  // Is not told the object path: the collection's own path and its alias act on the same items.
  void collection_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* call) {
    std::lock_guard lock(mutex);
    const std::string name = method;
    if (name == "CreateItem") {
      GVariant* properties = g_variant_get_child_value(parameters, 0);
      GVariant* secret = g_variant_get_child_value(parameters, 1);
      gboolean replace = FALSE;
      g_variant_get_child(parameters, 2, "b", &replace);
      Item item;
      // Gives null when the property is missing or has another type; the item is then stored
      // without attributes.
      GVariant* attributes = g_variant_lookup_value(
          properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
      if (attributes != nullptr) {
        item.attributes = read_attributes(attributes);
        g_variant_unref(attributes);
      }
      const gchar* label = nullptr;
      // "&s" points into properties, so the label is copied before properties is released below.
      if (g_variant_lookup(properties, "org.freedesktop.Secret.Item.Label", "&s", &label))
        item.label = label;
      // Index 2 is the value, after the session and the parameters.
      GVariant* value = g_variant_get_child_value(secret, 2);
      gsize size = 0;
      const void* bytes = g_variant_get_fixed_array(value, &size, 1);
      // The length is passed along with the pointer, so a secret with a zero byte in it stays
      // whole. The copy has to come before value is released.
      item.secret.assign(static_cast<const char*>(bytes), size);
      g_variant_unref(value);
      g_variant_unref(secret);
      g_variant_unref(properties);
      std::string path;
      // Replacing needs equal attribute sets, which is stricter than matching(): with {workspace,
      // name} stored, a new item that has the same two and a third attribute becomes a second
      // item. Where the sets are equal, the item keeps its path and gets the new label and secret.
      if (replace) {
        for (auto& [existing, stored] : items)
          if (stored.attributes == item.attributes) path = existing;
      }
      if (path.empty()) path = path_of(next_item++);
      items[path] = std::move(item);
      // The first path is the stored item, the second says that no prompt is needed.
      g_dbus_method_invocation_return_value(call, g_variant_new("(oo)", path.c_str(), "/"));
    } else if (name == "SearchItems") {
      GVariant* dict = g_variant_get_child_value(parameters, 0);
      std::vector<std::string> found = matching(read_attributes(dict));
      g_variant_unref(dict);
      g_dbus_method_invocation_return_value(call, g_variant_new("(@ao)", paths(found)));
    } else {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 method);
    }
  }

  // Any path below kItemsPath is dispatched here, whether or not it has an item, so this lookup is
  // what turns away deleted and invented ones.
  void item_call(const std::string& path, const gchar* method, GDBusMethodInvocation* call) {
    std::lock_guard lock(mutex);
    auto found = items.find(path);
    if (found == items.end()) {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.Secret.Error.NoSuchObject",
                                                 path.c_str());
      return;
    }
    const std::string name = method;
    if (name == "Delete") {
      items.erase(found);
      g_dbus_method_invocation_return_value(call, g_variant_new("(o)", "/"));
    } else if (name == "GetSecret") {
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(@(oayays))", secret_value(found->second.secret)));
    } else {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 method);
    }
  }

  // Serves all three interfaces by property name alone, so a name that two of them share, such as
  // Locked, has to give an answer that suits both. Null means an unknown name, which on_get turns
  // into an error.
  GVariant* property(const std::string& object, const gchar* name) {
    std::lock_guard lock(mutex);
    const std::string property = name;
    if (property == "Collections") return paths({kCollectionPath});
    if (property == "Locked") return g_variant_new_boolean(FALSE);
    if (property == "Items") {
      std::vector<std::string> all;
      for (const auto& entry : items) all.push_back(entry.first);
      return paths(all);
    }
    auto found = items.find(object);
    // A path that is not in the map is taken for the collection, which is called "Login".
    if (property == "Label")
      return g_variant_new_string(found != items.end() ? found->second.label.c_str() : "Login");
    if (property == "Attributes") {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
      if (found != items.end())
        for (const auto& [key, value] : found->second.attributes)
          g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
      return g_variant_builder_end(&builder);
    }
    return nullptr;
  }
};

namespace {

using State = SecretServiceDouble::State;

// Runs on the service's thread, in its main loop. Only three interfaces are registered, so what is
// neither the service nor a collection is an item.
void on_call(GDBusConnection*, const gchar*, const gchar* object_path, const gchar* interface,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
             gpointer data) {
  auto* state = static_cast<State*>(data);
  const std::string which = interface;
  if (which == "org.freedesktop.Secret.Service") {
    state->service_call(method, parameters, call);
  } else if (which == "org.freedesktop.Secret.Collection") {
    state->collection_call(method, parameters, call);
  } else {
    state->item_call(object_path, method, call);
  }
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar* object_path, const gchar*,
                 const gchar* name, GError** error, gpointer data) {
  GVariant* value = static_cast<State*>(data)->property(object_path, name);
  // GDBus expects an error to be set whenever a getter returns null.
  if (value == nullptr)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

// There is no setter, in line with the properties being declared read only.
const GDBusInterfaceVTable kVTable = {on_call, on_get, nullptr, {}};

// Lists no items, only the terminating null; calls still reach them because the subtree is
// registered to dispatch to nodes that are not enumerated. GDBus frees the array, so it comes from
// GLib's allocator.
gchar** no_children(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  return g_new0(gchar*, 1);
}

// A null node is the root of the subtree, kItemsPath itself, which offers nothing. Every other
// node is given the Item interface without a look at the map. The array has two slots, one for the
// interface and one for the closing null, and GDBus releases both the array and the reference in
// it.
GDBusInterfaceInfo** item_interfaces(GDBusConnection*, const gchar*, const gchar*,
                                     const gchar* node, gpointer data) {
  if (node == nullptr) return nullptr;
  auto* state = static_cast<State*>(data);
  GDBusInterfaceInfo** out = g_new0(GDBusInterfaceInfo*, 2);
  out[0] = g_dbus_interface_info_ref(
      g_dbus_node_info_lookup_interface(state->info, "org.freedesktop.Secret.Item"));
  return out;
}

// What is put in out_data arrives as the data argument of on_call and on_get, so without it they
// would have no State.
const GDBusInterfaceVTable* item_dispatch(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar*, gpointer* out_data,
                                          gpointer data) {
  *out_data = data;
  return &kVTable;
}

const GDBusSubtreeVTable kItems = {no_children, item_interfaces, item_dispatch, {}};

// Passes the address of state to GDBus as callback data, so state must outlive the registration.
void register_or_throw(State& state, const char* path, const char* interface) {
  GError* error = nullptr;
  guint id = g_dbus_connection_register_object(
      state.connection, path, g_dbus_node_info_lookup_interface(state.info, interface), &kVTable,
      &state, nullptr, &error);
  if (id == 0) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error(text);
  }
}

// Runs on the service's thread, in its own main context.
void start_on_thread(State& state) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) throw std::runtime_error(error->message);
  // A connection of its own instead of the process's shared one: the thread closes it to give up
  // the name, and that must not cut off a client in the same process.
  state.connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (state.connection == nullptr) throw std::runtime_error(error->message);
  state.info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (state.info == nullptr) throw std::runtime_error(error->message);
  // The objects are registered before the name is requested, so a client that sees the name owned
  // finds them in place. Registration also ties the callbacks to this thread's default context.
  register_or_throw(state, kServicePath, "org.freedesktop.Secret.Service");
  register_or_throw(state, kCollectionPath, "org.freedesktop.Secret.Collection");
  register_or_throw(state, kAliasPath, "org.freedesktop.Secret.Collection");
  if (g_dbus_connection_register_subtree(state.connection, kItemsPath, &kItems,
                                         G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                         &state, nullptr, &error) == 0)
    throw std::runtime_error(error->message);
  GVariant* reply = g_dbus_connection_call_sync(
      state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) throw std::runtime_error(error->message);
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // Only reply 1 means that this connection owns the name. Any other makes the constructor throw,
  // so a test cannot go on against another service.
  if (result != 1) throw std::runtime_error("org.freedesktop.secrets is owned already");
}

}  // namespace

// A failure on the thread travels through the promise and is thrown again here by ready.get(), so
// callers see it as an exception from the constructor.
SecretServiceDouble::SecretServiceDouble() : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.context = g_main_context_new();
  state.loop = g_main_loop_new(state.context, FALSE);
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  state.thread = std::thread([&state, &started] {
    // GDBus delivers calls to the context that is the thread's default at registration. Without
    // this push they would go to the global one, which nothing here runs, and a test blocked in a
    // synchronous libsecret call would get no answer.
    g_main_context_push_thread_default(state.context);
    try {
      start_on_thread(state);
      // The constructor may return before the loop runs; calls that arrive in between wait in the
      // context until it does.
      started.set_value();
    } catch (...) {
      started.set_exception(std::current_exception());
      g_main_context_pop_thread_default(state.context);
      return;
    }
    g_main_loop_run(state.loop);
    // Closing the connection gives the name up: the bus is left without a service.
    g_dbus_connection_close_sync(state.connection, nullptr, nullptr);
    g_main_context_pop_thread_default(state.context);
  });
  try {
    ready.get();
  } catch (...) {
    // The exception destroys State, and destroying a std::thread that is still joinable ends the
    // process.
    state.thread.join();
    throw;
  }
}

SecretServiceDouble::~SecretServiceDouble() {
  State& state = *state_;
  // The quit is queued in the loop's own context, so it takes effect only once the loop is
  // running. Called directly from here, it could come before g_main_loop_run and be lost, and the
  // join below would then wait forever.
  g_main_context_invoke(
      state.context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state.loop);
  // The thread uses the connection until it has closed it, so nothing may be released before this.
  state.thread.join();
  if (state.connection != nullptr) g_object_unref(state.connection);
  if (state.info != nullptr) g_dbus_node_info_unref(state.info);
  g_main_loop_unref(state.loop);
  g_main_context_unref(state.context);
}

// Returns a copy made under the mutex. Items that lack either attribute are skipped. If two items
// share workspace and name, the one whose path sorts later as text wins: item/2 comes after
// item/10.
std::map<std::string, std::string> SecretServiceDouble::secrets() const {
  std::lock_guard lock(state_->mutex);
  std::map<std::string, std::string> out;
  for (const auto& [path, item] : state_->items) {
    auto workspace = item.attributes.find("workspace");
    auto name = item.attributes.find("name");
    if (workspace == item.attributes.end() || name == item.attributes.end()) continue;
    out[workspace->second + "/" + name->second] = item.secret;
  }
  return out;
}

}  // namespace quirlo::testing
