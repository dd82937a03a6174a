// The part of reqwest's blocking API that the Rust snippets call, with the same signatures and no
// behaviour: snippets compile against it where the real crate cannot be fetched.
use std::fmt;

#[derive(Debug)]
pub struct Error;

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("reqwest")
    }
}

impl std::error::Error for Error {}

pub struct Method;

impl Method {
    pub fn from_bytes(_src: &[u8]) -> Result<Method, Error> {
        Ok(Method)
    }
}

pub mod blocking {
    pub struct Client;
    pub struct RequestBuilder;
    pub struct Response;

    impl Client {
        pub fn new() -> Client {
            Client
        }
        pub fn request<U: AsRef<str>>(&self, _method: super::Method, _url: U) -> RequestBuilder {
            RequestBuilder
        }
    }

    impl RequestBuilder {
        pub fn header<K: AsRef<str>, V: AsRef<str>>(self, _key: K, _value: V) -> RequestBuilder {
            self
        }
        pub fn body<T: Into<String>>(self, _body: T) -> RequestBuilder {
            self
        }
        pub fn send(self) -> Result<Response, super::Error> {
            Ok(Response)
        }
    }

    impl Response {
        pub fn text(self) -> Result<String, super::Error> {
            Ok(String::new())
        }
    }
}
