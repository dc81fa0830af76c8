/*
 * Renders an OutgoingMail as the complete bytes of a message. mail_write builds a GMime message,
 * sets its headers, attaches the body made by text_part and, when there are attachments, the parts
 * made by attachment_part, then serialises it all. The helpers return new parts whose reference
 * passes to the caller, and mail_write holds them in a GPtr while GMime takes references of its
 * own.
 */
#include "mail_writer.h"

#include "gmime_support.h"

namespace {

// The text as it is, in UTF-8 (GMime's own text setter would pick the
// smallest charset that holds it).
GMimeObject* text_part(const std::string& text) {
  GMimePart* part = g_mime_part_new_with_type("text", "plain");
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  // The default encoding says that the stream holds plain, unencoded bytes; the quoted-printable
  // encoding set below is applied when the message is written out.
  GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return GMIME_OBJECT(part);
}

GMimeObject* attachment_part(const MailAttachment& attachment) {
  std::string type = attachment.type;
  std::size_t slash = type.find('/');
  // "image/svg+xml" splits into "image" and "svg+xml", while a type without a slash falls back to
  // application/octet-stream.
  std::string major = slash == std::string::npos ? "application" : type.substr(0, slash);
  std::string minor = slash == std::string::npos ? "octet-stream" : type.substr(slash + 1);
  GMimePart* part = g_mime_part_new_with_type(major.c_str(), minor.c_str());
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(attachment.content.data(), attachment.content.size()));
  GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
  g_mime_part_set_filename(part, attachment.filename.c_str());
  // Base64 carries arbitrary bytes through mail relays unchanged, including line ends that would
  // otherwise be rewritten.
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return GMIME_OBJECT(part);
}

}  // namespace

std::string mail_write(const OutgoingMail& mail) {
  gmime_start();
  GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  GMimeObject* object = GMIME_OBJECT(message.get());
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, mail.from_name.c_str(), mail.from.c_str());
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, mail.to.c_str());
  g_mime_message_set_subject(message.get(), mail.subject.c_str(), "utf-8");
  g_mime_message_set_message_id(message.get(), mail.message_id.c_str());
  // A date of 0 stands for "not set" and is replaced by the current time.
  GDateTime* date = mail.date == 0 ? g_date_time_new_now_utc() : g_date_time_new_from_unix_utc(mail.date);
  g_mime_message_set_date(message.get(), date);
  g_date_time_unref(date);
  if (!mail.in_reply_to.empty()) {
    // IDs are kept without angle brackets, so they are added here for the header.
    std::string id = "<" + mail.in_reply_to + ">";
    g_mime_object_set_header(object, "In-Reply-To", id.c_str(), nullptr);
    // The answered mail's ID goes at the end of its own chain: references "<a> <b>" and the ID "c"
    // give "<a> <b> <c>", which lets mail programs thread the answer.
    std::string references = mail.references.empty() ? id : mail.references + " " + id;
    g_mime_object_set_header(object, "References", references.c_str(), nullptr);
  }
  g_mime_object_set_header(object, "Auto-Submitted", mail.auto_submitted.c_str(), nullptr);
  // automatic_reason in the reader looks for the robot's own address in this header, so a mail
  // that comes back is recognised and not answered.
  g_mime_object_set_header(object, "X-Loop", mail.from.c_str(), nullptr);
  g_mime_object_set_header(object, "Precedence", "bulk", nullptr);
  if (mail.attachments.empty()) {
    GPtr<GMimeObject> body(text_part(mail.text));
    g_mime_message_set_mime_part(message.get(), body.get());
  } else {
    GPtr<GMimeMultipart> multipart(g_mime_multipart_new_with_subtype("mixed"));
    GPtr<GMimeObject> body(text_part(mail.text));
    // The text is added before the attachments, so readers that show the first part show the text.
    g_mime_multipart_add(multipart.get(), body.get());
    for (const MailAttachment& attachment : mail.attachments) {
      GPtr<GMimeObject> part(attachment_part(attachment));
      g_mime_multipart_add(multipart.get(), part.get());
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(multipart.get()));
  }
  GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
  // Mail on the wire uses CR LF line ends, whatever the platform's own are.
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  char* bytes = g_mime_object_to_string(object, options);
  g_mime_format_options_free(options);
  std::string out = bytes == nullptr ? std::string() : std::string(bytes);
  // GMime hands over the string, so it is freed here once its bytes have been copied.
  g_free(bytes);
  return out;
}
