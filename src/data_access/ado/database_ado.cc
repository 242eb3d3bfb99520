// Data access through ADO with Oracle's OLE DB provider, late-bound through
// IDispatch (no ADO headers or type library needed at build time).
//
// The credentials go into the connection string, each value quoted by the
// OLE DB rules so that it stays one property's value; the provider is set as
// the connection's own property after the string.

#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <oleauto.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error_text.h"
#include "base/result.h"
#include "base/text_format.h"
#include "data_access/ado/ado_texts.h"
#include "data_access/ado/connection_string.h"
#include "data_access/ado/ole_error_text.h"
#include "platform/database.h"
#include "platform/platform_error.h"

// ADO's binary connection interface (_Connection of ADO 2.x), declared here up
// to the last member used. The connection is driven through it rather than
// through IDispatch: dispatching needs ADO's type library, which some ADO
// implementations (wine's among them) cannot load, while this interface
// works everywhere. It is declared outside any unnamed namespace: the
// compiler must not conclude that no object of it can exist and drop calls
// through it.
class AdoConnectionInterface : public IDispatch {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_Properties(IDispatch** properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionString(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ConnectionString(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CommandTimeout(LONG* seconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CommandTimeout(LONG seconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(LONG* seconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(LONG seconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Execute(BSTR text, VARIANT* affected, LONG options,
                                            IDispatch** records) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginTrans(LONG* level) = 0;
  virtual HRESULT STDMETHODCALLTYPE CommitTrans() = 0;
  virtual HRESULT STDMETHODCALLTYPE RollbackTrans() = 0;
  virtual HRESULT STDMETHODCALLTYPE Open(BSTR connection_string, BSTR user, BSTR password,
                                         LONG options) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Errors(IDispatch** errors) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDatabase(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDatabase(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsolationLevel(LONG* level) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsolationLevel(LONG level) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Attributes(LONG* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Attributes(LONG attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CursorLocation(LONG* location) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CursorLocation(LONG location) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Mode(LONG* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Mode(LONG mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Provider(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Provider(BSTR text) = 0;
};

namespace {

// ADO's enumeration values used here.
constexpr long kAdCmdText = 1;             // CommandTypeEnum
constexpr long kAdVarWChar = 202;          // DataTypeEnum
constexpr long kAdParamInput = 1;          // ParameterDirectionEnum
constexpr short kDbPromptNoPrompt = 4;     // DBPROMPT_NOPROMPT (a VT_I2 property)
constexpr long kAdOptionUnspecified = -1;  // ConnectOptionEnum

// {00000550-0000-0010-8000-00AA006D2EA4}
constexpr IID kIidAdoConnection = {
    0x00000550, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

// Text conversions by the ANSI code page: the one the program's single-byte
// texts (its command line among them) are in.
Result<std::wstring> ToWide(std::string_view text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                              nullptr, 0);
  if (n <= 0) return Fail(std::string(kCannotConvertText));
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      n);
  return wide;
}

std::string ToAnsi(const wchar_t* text, size_t length) {
  if (text == nullptr || length == 0) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string ToAnsi(const wchar_t* text) { return ToAnsi(text, wcslen(text)); }

std::string BstrToAnsi(BSTR text) {
  return text == nullptr ? std::string() : ToAnsi(text, SysStringLen(text));
}

// Owns one BSTR.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text)
      : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (value_ == nullptr) throw std::bad_alloc();
  }
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// Owns one VARIANT.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  static Variant Long(long n) {
    Variant v;
    V_VT(&v.value_) = VT_I4;
    V_I4(&v.value_) = n;
    return v;
  }
  static Variant Short(short n) {
    Variant v;
    V_VT(&v.value_) = VT_I2;
    V_I2(&v.value_) = n;
    return v;
  }
  static Variant Text(const std::wstring& text) {
    Variant v;
    V_BSTR(&v.value_) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (V_BSTR(&v.value_) == nullptr) throw std::bad_alloc();
    V_VT(&v.value_) = VT_BSTR;
    return v;
  }
  static Variant Object(IDispatch* object) {
    Variant v;
    object->AddRef();
    V_VT(&v.value_) = VT_DISPATCH;
    V_DISPATCH(&v.value_) = object;
    return v;
  }
  Variant(Variant&& other) noexcept {
    value_ = other.value_;
    VariantInit(&other.value_);
  }

  VARIANT* get() { return &value_; }

 private:
  VARIANT value_;
};

// Owns one reference to an IDispatch.
class Dispatch {
 public:
  Dispatch() = default;
  explicit Dispatch(IDispatch* p) : p_(p) {}
  ~Dispatch() { Reset(); }
  Dispatch(Dispatch&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Dispatch& operator=(Dispatch&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;

  void Reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  IDispatch* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  IDispatch* p_ = nullptr;
};

// The system's message for `code`, trimmed; empty when it has none.
std::string SystemText(HRESULT code) {
  char* buffer = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0,
                           reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = TrimErrorText(std::string_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

// The description the failing component attached to the calling thread.
std::string ThreadErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return std::string();
  BSTR description = nullptr;
  std::string text;
  if (SUCCEEDED(info->GetDescription(&description))) {
    text = TrimErrorText(BstrToAnsi(description));
    SysFreeString(description);
  }
  info->Release();
  return text;
}

std::string ProviderErrorDescription(AdoConnectionInterface* connection);

// The text of a failed call: the component's description, else the
// description of the provider's first error on `connection` (when given),
// else the system's text for the code, else "OLE error XXXXXXXX".
std::string OleErrorText(HRESULT hr, EXCEPINFO* exception,
                         AdoConnectionInterface* connection = nullptr) {
  HRESULT code = hr;
  std::string text;
  if (hr == DISP_E_EXCEPTION && exception != nullptr) {
    if (exception->pfnDeferredFillIn != nullptr) exception->pfnDeferredFillIn(exception);
    text = BstrToAnsi(exception->bstrDescription);
    if (exception->scode != 0) code = exception->scode;
  } else {
    text = ThreadErrorDescription();
  }
  return ComposeOleErrorText(
      text, [connection] { return ProviderErrorDescription(connection); },
      [](uint32_t c) { return SystemText(static_cast<HRESULT>(c)); },
      static_cast<uint32_t>(code));
}

void FreeException(EXCEPINFO* exception) {
  SysFreeString(exception->bstrSource);
  SysFreeString(exception->bstrDescription);
  SysFreeString(exception->bstrHelpFile);
}

// Calls member `name` of `object`. `args` are in the member's order; the
// result goes to `result` when given. Fails with the call's text, completed
// from the errors of `connection` when given.
Result<> Invoke(IDispatch* object, const wchar_t* name, WORD flags,
                std::vector<Variant>& args, VARIANT* result = nullptr,
                AdoConnectionInterface* connection = nullptr) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return Fail(OleErrorText(hr, nullptr, connection));

  // IDispatch takes its arguments last one first.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it->get());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception = {};
  UINT bad_arg = 0;
  SetErrorInfo(0, nullptr);
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                      &exception, &bad_arg);
  Result<> done;
  if (FAILED(hr)) done = Fail(OleErrorText(hr, &exception, connection));
  FreeException(&exception);
  return done;
}

Result<> Put(IDispatch* object, const wchar_t* name, Variant value,
             AdoConnectionInterface* connection = nullptr) {
  std::vector<Variant> args;
  args.push_back(std::move(value));
  return Invoke(object, name, DISPATCH_PROPERTYPUT, args, nullptr, connection);
}

Result<> PutRef(IDispatch* object, const wchar_t* name, IDispatch* value,
                AdoConnectionInterface* connection = nullptr) {
  std::vector<Variant> args;
  args.push_back(Variant::Object(value));
  return Invoke(object, name, DISPATCH_PROPERTYPUTREF, args, nullptr, connection);
}

Result<> CallMethod(IDispatch* object, const wchar_t* name,
                    AdoConnectionInterface* connection = nullptr) {
  std::vector<Variant> args;
  return Invoke(object, name, DISPATCH_METHOD, args, nullptr, connection);
}

// The value that member `name` (with `args`) gives, into `value`.
Result<> GetValue(IDispatch* object, const wchar_t* name, Variant& value,
                  AdoConnectionInterface* connection = nullptr) {
  std::vector<Variant> none;
  return Invoke(object, name, DISPATCH_PROPERTYGET, none, value.get(), connection);
}

// The object that member `name` (with `args`) gives.
Result<Dispatch> GetObject(IDispatch* object, const wchar_t* name,
                           std::vector<Variant> args, WORD flags = DISPATCH_PROPERTYGET,
                           AdoConnectionInterface* connection = nullptr) {
  Variant result;
  if (Result<> got = Invoke(object, name, flags, args, result.get(), connection);
      !got.ok())
    return Fail(got.reason());
  VARIANT* v = result.get();
  if (V_VT(v) != VT_DISPATCH || V_DISPATCH(v) == nullptr)
    return Fail(FormatText(kNoObjectText, {ToAnsi(name)}));
  IDispatch* p = V_DISPATCH(v);
  p->AddRef();
  return Dispatch(p);
}

// The object `collection` holds at `index` (its Item).
Result<Dispatch> GetItem(IDispatch* collection, Variant index,
                         AdoConnectionInterface* connection = nullptr) {
  std::vector<Variant> args;
  args.push_back(std::move(index));
  return GetObject(collection, L"Item", std::move(args),
                   DISPATCH_METHOD | DISPATCH_PROPERTYGET, connection);
}

// The description of the provider's first error on `connection`
// (Connection.Errors(0).Description), trimmed; empty when there is none or
// it cannot be read.
std::string ProviderErrorDescription(AdoConnectionInterface* connection) {
  if (connection == nullptr) return std::string();
  IDispatch* raw = nullptr;
  if (FAILED(connection->get_Errors(&raw)) || raw == nullptr) return std::string();
  Dispatch errors(raw);
  std::string text;
  Result<Dispatch> error = GetItem(errors.get(), Variant::Long(0));
  Variant description;
  if (error.ok() && GetValue(error->get(), L"Description", description).ok() &&
      V_VT(description.get()) == VT_BSTR)
    text = TrimErrorText(BstrToAnsi(V_BSTR(description.get())));
  SetErrorInfo(0, nullptr);
  return text;
}

// A new instance of the ADO class `prog_id`, as interface `iid`.
Result<void*> CreateInstance(const wchar_t* prog_id, const IID& iid) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(prog_id, &clsid);
  void* p = nullptr;
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &p);
  if (FAILED(hr) || p == nullptr) {
    return Fail(FormatText(
        kCannotCreateText,
        {ToAnsi(prog_id), OleErrorText(FAILED(hr) ? hr : E_NOINTERFACE, nullptr)}));
  }
  return p;
}

Result<Dispatch> CreateObject(const wchar_t* prog_id) {
  Result<void*> made = CreateInstance(prog_id, IID_IDispatch);
  if (!made.ok()) return Fail(made.reason());
  return Dispatch(static_cast<IDispatch*>(*made));
}

// Makes a call through a binary interface of `connection`; fails with its
// text.
template <typename F>
Result<> CheckCall(AdoConnectionInterface* connection, F call) {
  // No description left over from an earlier call may be taken for this one's.
  SetErrorInfo(0, nullptr);
  HRESULT hr = call();
  if (FAILED(hr)) return Fail(OleErrorText(hr, nullptr, connection));
  return {};
}

class AdoQuery : public DatabaseQuery {
 public:
  // `command` is attached to `connection`.
  AdoQuery(AdoConnectionInterface* connection, Dispatch command)
      : connection_(connection), command_(std::move(command)) {}

  ~AdoQuery() override {
    // Releasing an open result closes it.
    records_.Reset();
    command_.Reset();
  }

  Result<> Prepare(std::string_view sql) override {
    Result<std::wstring> text = ToWide(sql);
    if (!text.ok()) return Fail(text.reason());
    if (Result<> set =
            Put(command_.get(), L"CommandType", Variant::Long(kAdCmdText), connection_);
        !set.ok())
      return set;
    return Put(command_.get(), L"CommandText", Variant::Text(*text), connection_);
  }

  Result<> BindText(int position, std::string_view value) override {
    if (position != bound_ + 1) return Fail(std::string(kBindOutOfOrderText));
    Result<std::wstring> wide = ToWide(value);
    if (!wide.ok()) return Fail(wide.reason());
    std::vector<Variant> args;
    args.push_back(Variant::Text(L""));
    args.push_back(Variant::Long(kAdVarWChar));
    args.push_back(Variant::Long(kAdParamInput));
    args.push_back(Variant::Long(wide->empty() ? 1 : static_cast<long>(wide->size())));
    args.push_back(Variant::Text(*wide));
    Result<Dispatch> parameter = GetObject(command_.get(), L"CreateParameter",
                                           std::move(args), DISPATCH_METHOD, connection_);
    if (!parameter.ok()) return Fail(parameter.reason());
    Result<Dispatch> parameters =
        GetObject(command_.get(), L"Parameters", {}, DISPATCH_PROPERTYGET, connection_);
    if (!parameters.ok()) return Fail(parameters.reason());
    std::vector<Variant> append;
    append.push_back(Variant::Object(parameter->get()));
    Result<> appended = Invoke(parameters->get(), L"Append", DISPATCH_METHOD, append,
                               nullptr, connection_);
    if (appended.ok()) ++bound_;
    return appended;
  }

  Result<> Execute() override {
    Result<Dispatch> records =
        GetObject(command_.get(), L"Execute", {}, DISPATCH_METHOD, connection_);
    if (!records.ok()) return Fail(records.reason());
    records_ = std::move(*records);
    return {};
  }

  Result<> FetchFirstRow() override {
    // An opened result already stands on its first row, unless it has none.
    if (!records_) return Fail(std::string(kNotRunText));
    Variant eof;
    if (Result<> got = GetValue(records_.get(), L"EOF", eof, connection_); !got.ok())
      return got;
    if (V_VT(eof.get()) == VT_BOOL && V_BOOL(eof.get()) != VARIANT_FALSE)
      return Fail(std::string(kNoRowText));
    return {};
  }

  Result<double> ReadFirstColumnAsNumber() override {
    if (!records_) return Fail(std::string(kNotRunText));
    Result<Dispatch> fields =
        GetObject(records_.get(), L"Fields", {}, DISPATCH_PROPERTYGET, connection_);
    if (!fields.ok()) return Fail(fields.reason());
    Result<Dispatch> field = GetItem(fields->get(), Variant::Long(0), connection_);
    if (!field.ok()) return Fail(field.reason());
    Variant value;
    if (Result<> got = GetValue(field->get(), L"Value", value, connection_); !got.ok())
      return Fail(got.reason());
    if (V_VT(value.get()) == VT_NULL || V_VT(value.get()) == VT_EMPTY)
      return Fail(std::string(kNoNumberText));
    Variant number;
    HRESULT hr = VariantChangeType(number.get(), value.get(), 0, VT_R8);
    if (FAILED(hr)) return Fail(OleErrorText(hr, nullptr));
    return V_R8(number.get());
  }

  Result<> Close() override {
    if (!records_) return {};
    Result<> closed = CallMethod(records_.get(), L"Close", connection_);
    if (closed.ok()) records_.Reset();
    return closed;
  }

 private:
  AdoConnectionInterface* connection_;  // outlives the query
  Dispatch command_;
  Dispatch records_;
  int bound_ = 0;
};

class AdoConnection : public DatabaseConnection {
 public:
  // Takes over the one reference to `connection`.
  explicit AdoConnection(AdoConnectionInterface* connection) : connection_(connection) {}

  ~AdoConnection() override {
    // Releasing a still open connection closes it.
    connection_->Release();
  }

  // Sets the connection string, then the provider, then turns the prompt off.
  Result<> SetProperties(std::string_view data_source, std::string_view user,
                         std::string_view password) {
    Result<std::wstring> source = ToWide(data_source), id = ToWide(user),
                         secret = ToWide(password);
    for (const Result<std::wstring>* wide : {&source, &id, &secret})
      if (!wide->ok()) return Fail(wide->reason());
    std::wstring text = BuildConnectionString<wchar_t>(*source, *id, *secret);
    Bstr connection_string(text);
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    Result<> set = CheckCall(connection_, [&] {
      return connection_->put_ConnectionString(connection_string.get());
    });
    SecureZeroMemory(connection_string.get(),
                     SysStringLen(connection_string.get()) * sizeof(wchar_t));
    if (!set.ok()) return set;
    Result<std::wstring> provider_name = ToWide(kProviderName);
    if (!provider_name.ok()) return Fail(provider_name.reason());
    Bstr provider(*provider_name);
    set =
        CheckCall(connection_, [&] { return connection_->put_Provider(provider.get()); });
    if (set.ok()) TurnPromptOff();
    return set;
  }

  Result<> Open() override {
    // Everything is in the properties; no separate user or password.
    Bstr empty(L"");
    Result<> opened = CheckCall(connection_, [&] {
      return connection_->Open(empty.get(), empty.get(), empty.get(),
                               kAdOptionUnspecified);
    });
    open_ = opened.ok();
    return opened;
  }

  Result<std::unique_ptr<DatabaseQuery>> NewQuery() override {
    Result<Dispatch> command = CreateObject(L"ADODB.Command");
    if (!command.ok()) return Fail(command.reason());
    if (Result<> attached =
            PutRef(command->get(), L"ActiveConnection", connection_, connection_);
        !attached.ok())
      return Fail(attached.reason());
    return std::unique_ptr<DatabaseQuery>(
        std::make_unique<AdoQuery>(connection_, std::move(*command)));
  }

  Result<> Close() override {
    if (!open_) return {};
    open_ = false;
    return CheckCall(connection_, [&] { return connection_->Close(); });
  }

 private:
  // ADO itself never prompts; the provider's own "Prompt" property is set to
  // never as well where the provider exposes it. A provider that is not
  // installed has no such property (its opening fails anyway), so a failure
  // here changes nothing.
  void TurnPromptOff() {
    IDispatch* raw = nullptr;
    HRESULT hr = connection_->get_Properties(&raw);
    if (FAILED(hr) || raw == nullptr) return;
    Dispatch properties(raw);
    Result<Dispatch> prompt = GetItem(properties.get(), Variant::Text(L"Prompt"));
    if (prompt.ok()) {
      // Where the provider refuses the value, it prompts as it would anyway.
      (void)Put(prompt->get(), L"Value", Variant::Short(kDbPromptNoPrompt));
    }
    SetErrorInfo(0, nullptr);
  }

  AdoConnectionInterface* connection_;
  bool open_ = false;
};

class AdoDatabase : public Database {
 public:
  // COM stays initialised until the process ends.
  Result<> InitializeThread() override {
    HRESULT hr = CoInitialize(nullptr);
    if (hr == S_OK) return {};
    return Fail(
        FormatText(kCoInitializeAnsweredText, {HexCode(static_cast<uint32_t>(hr))}));
  }

  // The data-access components themselves are missing or broken when this
  // fails: no caller recovers.
  std::unique_ptr<DatabaseConnection> NewConnection(std::string_view data_source,
                                                    std::string_view user,
                                                    std::string_view password) override {
    Result<void*> made = CreateInstance(L"ADODB.Connection", kIidAdoConnection);
    if (!made.ok()) throw PlatformError(made.reason());
    auto connection =
        std::make_unique<AdoConnection>(static_cast<AdoConnectionInterface*>(*made));
    if (Result<> set = connection->SetProperties(data_source, user, password); !set.ok())
      throw PlatformError(set.reason());
    return connection;
  }
};

}  // namespace

std::unique_ptr<Database> NewDatabase() { return std::make_unique<AdoDatabase>(); }
