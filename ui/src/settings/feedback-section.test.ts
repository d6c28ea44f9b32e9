import { describe, expect, it } from "vitest";
import { feedback_mail_url } from "./feedback-section";

describe("feedback_mail_url", () => {
  it.each([
    {
      contact: "me@example.org",
      body: "a&b=c?#d%\r\n\r\n——\r\n版本：0.8.32\r\n联系方式：me@example.org",
    },
    { contact: "", body: "a&b=c?#d%\r\n\r\n——\r\n版本：0.8.32" },
  ])("keeps every character of the message (contact $contact)", ({ contact, body }) => {
    const url = new URL(feedback_mail_url("help@example.org", "问题", "a&b=c?#d%", contact));
    expect(url.protocol).toBe("mailto:");
    expect(url.pathname).toBe("help@example.org");
    // Each field is one parameter: nothing in the text starts another.
    expect([...url.searchParams.keys()]).toEqual(["subject", "body"]);
    expect(url.searchParams.get("subject")).toBe("栖页笔记问题反馈");
    expect(url.searchParams.get("body")).toBe(body);
    expect(url.href).not.toContain(" ");
  });
});
